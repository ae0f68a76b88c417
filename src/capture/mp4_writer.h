#pragma once
// The MP4 file of a recording: FFmpeg's MP4 muxer with the video stream of the opened encoder and, when
// the sound encoder opened, a stereo AAC stream.
//
// The file is written under a partial name beside `path` and takes its real name only once Close has
// completed it (output_file.h); a recording that fails leaves an earlier file of that name untouched.
//
// A write that fails (a full disk, a lost drive) ends the file: nothing more is written to it, no index
// is attempted, and the file is not reported as saved (Failed).
//
// Threads and lock: Open and Close run on the thread that holds the capture lock, while no encoder
// thread runs. Both streams' packets are written through Write*, from the encoder thread during a
// recording; muxMutex serialises those writes. Failed may be asked from any thread.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

extern "C" {
#include <libavutil/rational.h>
}

#include "capture/ffmpeg_owners.h"

struct AVCodecContext;
struct AVPacket;
struct AVStream;

namespace kv::capture {

class Mp4Muxer {
public:
    // Creates `path` with a video stream from `video` and, when `audio` is given, an AAC stream from it,
    // and writes the header. False after a console message; nothing is left open then.
    bool Open(const std::string& path, const AVCodecContext* video, const AVCodecContext* audio);
    bool IsOpen() const { return file_.has_value(); }
    // The file has an audio stream (Open was given an encoder and could add its stream).
    bool HasAudio() const { return file_ && file_->audioStream; }
    // The video stream's time base as the header left it (the muxer may change what was asked).
    AVRational VideoTimeBase() const;
    // One packet of either stream, its timestamps in the stream's own time base (video) or in `from`
    // (audio); false when it was not written. The first failure stops all writing to the file.
    bool WriteVideo(AVPacket* packet);
    bool WriteAudio(AVPacket* packet, AVRational from);
    // Writes the index (unless a write failed) and closes the file. False when the file is incomplete.
    bool Close();
    // The file now open, or the last one closed, could not be written completely.
    bool Failed() const { return outputFailed.load(); }
    const std::string& Path() const { return outputPath; }

private:
    struct File {
        Muxer formatContext;
        AVStream* videoStream = nullptr;  // belongs to formatContext
        AVStream* audioStream = nullptr;  // belongs to formatContext; null without sound
    };

    // Open's steps while the file is half made; on false, what was made is gone when it returns.
    bool OpenFile(const std::string& path, const AVCodecContext* video, const AVCodecContext* audio);
    bool Write(AVPacket* packet);
    void Fail(const char* call, int error);

    std::optional<File> file_;
    std::string outputPath;
    std::mutex muxMutex;  // serialises the writes of the two streams into formatContext
    std::atomic<bool> outputFailed{false};
};

}  // namespace kv::capture
