#pragma once
// What VulkanCapture::Start refuses that can be known before the game shows a single frame: an encoder
// FFmpeg does not know, and an MP4 file that cannot be created. Start and the checks made ahead of it
// (before a demo is played for a recording) report these failures with the same words.
struct AVCodec;

namespace kv::capture {

// FFmpeg's encoder of that name, or null after the console message that names it.
const AVCodec* FindEncoderByName(const char* name);

// The console message for an MP4 file that FFmpeg could not open for writing.
void ReportOutputNotOpened(const char* path);

// Whether a capture started with `path` could create its MP4 file (".mp4" ensured as Start ensures it),
// tried through FFmpeg's own file access: an existing file must be writable and is left as it is; a
// new one is created and removed again. False after ReportOutputNotOpened.
bool CanCreateOutput(const char* path);

}  // namespace kv::capture
