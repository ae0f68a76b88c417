#pragma once
// Whether a capture could create its MP4 file, known before the game shows a single frame: checked
// ahead of a recording (before a demo is played for it), with the words VulkanCapture::Start uses when
// FFmpeg cannot open the file.

namespace kv::capture {

// Whether a capture started with `path` could create its MP4 file (".mp4" ensured as Start ensures it),
// tried through FFmpeg's own file access: an existing file must be writable and is left as it is; a
// temporary file such as the recording is first written under (output_file.h) is created and removed
// again. False after the console message Start would print.
bool CanCreateOutput(const char* path);

}  // namespace kv::capture
