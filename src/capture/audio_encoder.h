#pragma once
// The engine's sound into AAC. The PCM hand-over: signed 16-bit samples, interleaved left then right, at
// 44100 Hz; counts are in stereo frames.
//
// Threads and lock: Push runs on the engine's mixing thread and takes audioMutex only to append to
// incomingPcm; TakeIntake takes it only to move incomingPcm out. Nothing else here is locked: the
// encoder (Open, Encode, EndIntake, Finish, Close) is used by one thread at a time, the encoder thread
// while a recording's frames are handed to it, else the thread holding the capture lock.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "capture/ffmpeg_owners.h"

struct AVCodecContext;

namespace kv::capture {

class Mp4Muxer;

class SoundEncoder {
public:
    static constexpr int kSampleRate = 44100;

    // Opens the AAC encoder; false when FFmpeg has none or it does not open.
    bool Open();
    bool IsOpen() const { return stream_.has_value(); }
    // The opened encoder, for the muxer's audio stream.
    const AVCodecContext* Codec() const { return stream_ ? stream_->audioCodec.get() : nullptr; }
    // Sound is accepted from now on; anything pushed before is dropped.
    void Enable();

    // Mixing thread: appends `frames` stereo frames while sound is accepted.
    void Push(const std::int16_t* interleavedStereo, int frames);
    // Everything pushed since the last take, moved out (not copied).
    std::vector<std::int16_t> TakeIntake();

    // Encodes whole AAC frames of what was kept plus `pcm` into `muxer`; the rest waits for more.
    void Encode(std::vector<std::int16_t> pcm, Mp4Muxer& muxer);
    // No more sound is accepted; returns where the sound encoded and kept so far ends, in samples per
    // channel from the file's start.
    std::int64_t EndIntake();
    // What is kept goes out as one short last frame, then the encoder's last packets.
    void Finish(Mp4Muxer& muxer);
    // Stops accepting sound and frees the encoder.
    void Close();

    // Samples per channel handed to the encoder since Open: the next frame's timestamp.
    std::int64_t EncodedSamples() const { return stream_ ? stream_->audioPts : 0; }
    // Interleaved samples waiting for a whole AAC frame.
    const std::vector<std::int16_t>& Kept() const;
    bool Accepting() const { return audioEnabled.load(); }

private:
    struct Stream {
        CodecContext audioCodec;
        Packet audioPacket;
        std::int64_t audioPts = 0;
        std::vector<std::int16_t> audioAccumulator;
    };

    // One frame, or null to drain, into the encoder and its packets into the file.
    bool EncodeAudio(const AVFrame* frame, Mp4Muxer& muxer);

    std::optional<Stream> stream_;
    std::mutex audioMutex;  // guards incomingPcm only
    std::vector<std::int16_t> incomingPcm;
    std::atomic<bool> audioEnabled{false};
};

// One planar-float AAC frame from `count` interleaved int16 stereo frames; null when it cannot be made.
Frame MakeAudioFrame(const AVCodecContext* aac, const std::int16_t* samples, int count, std::int64_t pts);

}  // namespace kv::capture
