#pragma once
// A capture object with its output in a fresh folder, the console captured, and FFmpeg's own Vulkan
// device validated; a video encoder beside it for the tests of the encoder alone; plus the frames and
// sound the encoder tests feed them.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "capture/mp4_writer.h"
#include "capture/video_encoder.h"
#include "capture/vulkan_capture.h"
#include "capture_support/capture_test_access.h"
#include "support/console_capture.h"

struct AVFrame;

namespace encoder_test {

class CaptureEncoderTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string OutputPath(const std::string& name) const { return (folder_ / name).string(); }

    // Makes a libx264 encoder the way the product's encoder is set up (1/90000, the nominal rate,
    // global headers) and installs it as the capture's video encoder, as OpenEncoder would.
    void UseSoftwareVideoEncoder(int width, int height, int fps);
    // Hands one frame to the encoder the way the frame path does: as the pending frame.
    void SubmitFrame(kv::capture::Frame frame, std::int64_t pts, std::int64_t duration);

    // Opens `video` as a recording's Start opens the capture's encoder (at `fps`, `quality`, on GPU
    // `gpuIndex`) and prints its failure, as Start does.
    bool OpenVideo(const std::string& name, std::uint32_t width, std::uint32_t height, int fps = 60, int quality = 18,
                   int gpuIndex = -1);
    // Closes `video`; its last packets go to no file.
    void CloseVideo() { video.Close(noFile_); }

    kv::capture::VideoEncoder video;  // the video encoder alone, no capture around it
    kv::capture::VulkanCapture capture;
    kv::capture::CaptureTestAccess internals{capture};
    kv::test::ConsoleCapture console;

private:
    std::filesystem::path folder_;
    kv::capture::Mp4Muxer noFile_;  // never opened
    std::size_t errorsBefore_ = 0;
};

// The line of a Vulkan encoder's open at width x height on this machine's GPU, which has no video encode
// queue: FFmpeg's error and the line it logged about it.
std::string VulkanEncoderOpenFailure(int width, int height);
// The line of an mpeg4 encoder's open at width x height, which takes no Vulkan frames.
std::string Mpeg4OpenFailure(int width, int height);
// The line of a header the MP4 muxer rejects for a stream of raw video.
std::string RawVideoHeaderFailure(const std::string& path);

// An NV12 frame in system memory whose content depends on `seed`.
kv::capture::Frame MakeNv12Frame(int width, int height, int seed);

// A libx264 encoder set up the way the product's encoder is (1/90000, the nominal rate, global headers).
kv::capture::CodecContext SoftwareVideoEncoder(int width, int height, int fps);

// Interleaved 16-bit stereo of a 441 Hz tone (left) and its inverse (right), starting at `first`.
std::vector<std::int16_t> Tone(int frames, std::int64_t first = 0);

}  // namespace encoder_test
