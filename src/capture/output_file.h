#pragma once
// A recording's file takes its name only once it is complete. The muxer writes under a partial name
// beside it (the name with ".part" added, in the same folder, so the last step is a rename within one
// file system); once the trailer is written and the file closed, the partial file replaces any earlier
// file of the real name in one step (POSIX rename, or MoveFileExW with MOVEFILE_REPLACE_EXISTING on
// Windows, as std::filesystem::rename does there). A recording that fails leaves an earlier file of
// its name as it was, and its partial file is removed.
//
// Names are FFmpeg's: UTF-8 paths, or "file:" URLs as FFmpeg's file access takes them.
#include <filesystem>
#include <string>
#include <string_view>

#include "capture/capture_status.h"

namespace kv::capture {

// Where the recording of `url` is written until it is complete.
std::string PartialOutputPath(std::string_view url);

// The file FFmpeg's file access opens for `url`: a "file:" in front is not part of the path.
std::filesystem::path FilePathOf(std::string_view url);

// The complete partial file of `url` takes the name `url`, replacing an earlier file of that name.
// Fails when it cannot (an earlier file held open or read-only on Windows); the complete recording then
// stays under its partial name.
CaptureStatus PublishOutput(const std::string& url);

// The failure of a recording whose file FFmpeg cannot open for writing, in the MP4 writer's words.
CaptureStatus OutputNotOpened(const std::string& url);

// Removes the partial file of `url`, if any; a file named `url` is left as it is.
void DiscardPartialOutput(std::string_view url);

}  // namespace kv::capture
