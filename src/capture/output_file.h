#pragma once
// A recording's file takes its name only once it is complete. The muxer writes under a temporary name
// beside it (in the same folder, so the last step is a rename within one file system); once the trailer
// is written and the file closed, the temporary file replaces any earlier file of the real name in one
// step (POSIX rename, or MoveFileExW with MOVEFILE_REPLACE_EXISTING on Windows, as
// std::filesystem::rename does there). A recording that fails leaves an earlier file of its name as it
// was, and its temporary file is removed. Each recording's temporary name is its own, so a recording
// never touches the temporary file of another: one kept because it could not take its name stays for
// the player to rescue.
//
// Names are FFmpeg's: UTF-8 paths, or "file:" URLs as FFmpeg's file access takes them. A name that is not
// UTF-8 text names no file here; nothing in this file throws for it.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "capture/capture_status.h"

namespace kv::capture {

// Whether `text` is UTF-8 as Windows and the C++ library convert it to UTF-16: no stray or overlong
// sequence, no encoded surrogate, nothing beyond U+10FFFF.
bool IsUtf8(std::string_view text);

// A temporary name for a file to be completed under `path`: `path`, a dot, this process's id, a dash, a
// number this process has not given before and ".part" ("clip.mp4.4242-1.part"), skipping names that
// exist already. No other recording, of this process or another, writes to it.
std::string TemporaryPathFor(std::string_view path);

// The longest full path, in UTF-16 units as Windows counts them: MAX_PATH's 260 less the terminating
// null. Windows' file calls take no longer path, and the engine's file system hands paths over in
// buffers of that size.
inline constexpr std::size_t kLongestFullPath = 259;
// The longest suffix TemporaryPathFor adds: a dot, a process id and a number of up to ten digits each, a
// dash and ".part".
inline constexpr std::size_t kLongestTemporarySuffix = 27;
// The longest path a recording's file may have, so that its temporary name fits too.
inline constexpr std::size_t kLongestOutputPath = kLongestFullPath - kLongestTemporarySuffix;

// The length of the UTF-8 text `text` in UTF-16 units.
std::size_t Utf16Length(std::string_view text);

// The file FFmpeg's file access opens for `url` (a "file:" in front is not part of the path); none when
// `url` is not UTF-8 text.
std::optional<std::filesystem::path> FilePathOf(std::string_view url);

// The complete file `temporary` takes the name `url`, replacing an earlier file of that name. Fails when
// it cannot (an earlier file held open or read-only on Windows); the complete recording then stays
// under its temporary name, which the failure's line gives.
CaptureStatus PublishOutput(const std::string& temporary, const std::string& url);

// The failure of a recording whose file FFmpeg cannot open for writing, in the MP4 writer's words.
CaptureStatus OutputNotOpened(const std::string& url);

// Removes the file `url`, if there is one.
void DiscardOutput(std::string_view url);

}  // namespace kv::capture
