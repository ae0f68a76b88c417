#pragma once
// Names of a recording's files, and the checks a name from the console must pass before it becomes
// part of a path, a console line or the demo action script.
#include <string>
#include <string_view>

#include "capture/frame_timing.h"
#include "capture/output_file.h"

namespace kv::recorder {

// The separator of the platform's file paths: the capture path joins the output directory and the
// file name with it.
#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// The recording's extension is ensured by the capture's rule, so that the name the recorder reports is
// the name the capture writes.
using kv::capture::EnsureExtension;

// What the capture writes to: the directory, one separator, the file name, always (a directory that
// already ends in a separator yields a doubled one, which the file system reads as one).
std::string CapturePath(std::string_view outDir, std::string_view fileName);
// What the recording is reported as, and the base of the capture-data file name: the directory, a
// separator unless the directory is non-empty and already ends in one, the file name.
std::string SavedPath(std::string_view outDir, std::string_view fileName);
// The capture-data file beside the video: the saved path with its last four characters (".mp4")
// replaced by ".txt".
std::string CapDataPath(std::string_view savedPath);

// Why `name` cannot name a file inside `folder` (as messages call it: "the output directory"), or an
// empty text when it can: it is empty, it is not UTF-8 text, it would leave the folder (an absolute
// path, a drive prefix, or a ".." component), or Windows would take it for something else (a part that
// is a device name such as CON, com1.txt, nul: or CONIN$, a colon, which names a drive or a stream
// inside a file, or a part ending in a dot or a blank, which Windows drops). The same rule on every
// platform, so that a name that records here records on Windows.
std::string FileNameProblem(std::string_view name, std::string_view folder);
inline constexpr const char* kOutputFolder = "the output directory";  // recordings
inline constexpr const char* kGameFolder = "the game folder";  // demos

// The longest name a file may have in a folder, in bytes (Linux) or UTF-16 units (Windows, never more
// than the UTF-8 bytes).
inline constexpr std::size_t kLongestFileName = 255;
// The longest last part of a recording's name, ".mp4" included: the temporary names of its video and
// its capture data must fit kLongestFileName.
inline constexpr std::size_t kLongestRecordingName = kLongestFileName - kv::capture::kLongestTemporarySuffix;

// Why `name` cannot name a recording (".mp4" is ensured) inside the output directory, or an empty text
// when it can: FileNameProblem's reasons, or a last part longer than kLongestRecordingName.
std::string RecordingNameProblem(std::string_view name);

// Whether `text` can stand unquoted inside a demo action's command text without changing what the
// action runs: no double quote (it would end the command text), no semicolon (it would start another
// command) and no control character (a line break ends a console line).
bool IsScriptSafe(std::string_view text);
// Whether `text` can stand inside a double-quoted argument of a console line: no double quote and no
// control character.
bool IsQuotableArgument(std::string_view text);

}  // namespace kv::recorder
