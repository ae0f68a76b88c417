#pragma once
// The MP4 file of a recording: FFmpeg's MP4 muxer with the video stream of the opened encoder and, when
// the sound encoder opened, a stereo AAC stream.
//
// The file is written under a temporary name of its own beside `path` and takes its real name only once Close has
// completed it (output_file.h); a recording that fails leaves an earlier file of that name untouched.
//
// A write that fails (a full disk, a lost drive) ends the file: nothing more is written to it, no index
// is attempted, and the file is not reported as saved (Failed). The failure's console line waits in the
// muxer for the capture to report it (TakeFailure, or Close).
//
// Threads and lock: Open and Close run on the thread that holds the capture lock, while no encoder
// thread runs. Both streams' packets are written through Write*, from the encoder thread during a
// recording; muxMutex serialises those writes and guards the failure waiting to be reported. Failed may
// be asked from any thread.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

extern "C" {
#include <libavutil/rational.h>
}

#include "capture/capture_status.h"
#include "capture/ffmpeg_owners.h"

struct AVCodecContext;
struct AVPacket;
struct AVStream;

namespace kv::capture {

class Mp4Muxer {
public:
    // Creates `path` with a video stream from `video` and, when `audio` is given, an AAC stream from it,
    // and writes the header. On failure nothing is left open.
    CaptureStatus Open(const std::string& path, const AVCodecContext* video, const AVCodecContext* audio);
    bool IsOpen() const { return file_.has_value(); }
    // The file has an audio stream (Open was given an encoder and could add its stream).
    bool HasAudio() const { return file_ && file_->audioStream; }
    // The video stream's time base as the header left it (the muxer may change what was asked).
    AVRational VideoTimeBase() const;
    // One packet of either stream, its timestamps in the stream's own time base (video) or in `from`
    // (audio); false when it was not written. The first failure stops all writing to the file.
    bool WriteVideo(AVPacket* packet);
    bool WriteAudio(AVPacket* packet, AVRational from);
    // Writes the index (unless a write failed) and closes the file. Fails when the file is incomplete or
    // could not take its name, with the failure TakeFailure has not handed out yet (Ok once it has).
    CaptureStatus Close();
    // The file now open, or the last one closed, could not be written completely.
    bool Failed() const { return outputFailed.load(); }
    // The failure of the file, once: later calls, and Close, return Ok for it.
    CaptureStatus TakeFailure();
    const std::string& Path() const { return outputPath; }
    // Where the file now open, or the last one opened, is written until it is complete.
    const std::string& TemporaryPath() const { return temporaryPath; }

private:
    struct File {
        Muxer formatContext;
        AVStream* videoStream = nullptr;  // belongs to formatContext
        AVStream* audioStream = nullptr;  // belongs to formatContext; null without sound
    };

    // Open's steps while the file is half made; on failure, what was made is gone when it returns.
    CaptureStatus OpenFile(const std::string& path, const AVCodecContext* video, const AVCodecContext* audio);
    bool Write(AVPacket* packet);
    // The file's first failure; muxMutex held.
    void Fail(CaptureStatus failure);
    // `reason`: why the FFmpeg call failed (FfmpegCallLog::Reason).
    void FailCall(const char* call, const std::string& reason);

    std::optional<File> file_;
    std::string outputPath;
    std::string temporaryPath;  // this file's own, never another recording's (output_file.h)
    std::mutex muxMutex;  // serialises the writes of the two streams into formatContext; guards failure_
    std::atomic<bool> outputFailed{false};
    CaptureStatus failure_;  // the failure not yet handed out
};

}  // namespace kv::capture
