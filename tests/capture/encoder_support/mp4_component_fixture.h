#pragma once
// The video encoder (the base's `video`), the sound encoder and the MP4 as components, with no capture
// around them: the tests of the file's layout, its failures and its sound drive them the way the
// capture's encoder thread does.
// A libx264 encoder stands in for the Vulkan one; FFmpeg's calls can be made to fail (FfmpegFaults).
#include <cstdint>
#include <string>

#include "capture/audio_encoder.h"
#include "capture/capture_status.h"
#include "capture/mp4_writer.h"
#include "encoder_support/encoder_fixture.h"
#include "encoder_support/ffmpeg_fault_injection.h"

namespace encoder_test {

class Mp4ComponentTest : public FaultInjectedEncoderTest {
public:
    // The size of the video the fixture's encoder makes.
    static constexpr int kWidth = 64;
    static constexpr int kHeight = 48;

protected:
    // Closes only what a failed test left open; CloseFile checks the close.
    void TearDown() override;

    // A libx264 encoder at `fps` (0: wall clock) and, with `withSound`, the AAC encoder, accepting sound,
    // into a file at `path`.
    void OpenFile(const std::string& path, int fps = 60, bool withSound = true);
    // One frame of content `seed` with these timestamps (1/90000 s) into the encoder and its packets into
    // the file; the encoder's status, not yet reported.
    kv::capture::CaptureStatus EncodeFrame(int seed, std::int64_t pts, std::int64_t duration);
    // The frame path's fixed-rate timing: 90000 / fps per frame (integer division).
    void EncodeFrames(int count, int fps = 60);
    // What the encoder's thread does with a present's sound.
    void PumpSound() { sound.Encode(sound.TakeIntake(), mp4); }
    // In the capture's order: the video flushed into the file, the last sound, then the index; the
    // file's status, not yet reported.
    kv::capture::CaptureStatus CloseFile();

    kv::capture::SoundEncoder sound;
    kv::capture::Mp4Muxer mp4;
};

}  // namespace encoder_test
