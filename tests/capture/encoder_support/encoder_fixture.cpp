/*
 * Sets up each encoder test. It enables FFmpeg's Vulkan validation, gives the test a fresh temp
 * folder named by pid, suite and test, and points the capture at an h264_vulkan encoder writing
 * clip.mp4 there. Teardown closes both encoders, turns validation errors logged during the test
 * into failures, and deletes the folder. Free functions build the exact console lines expected
 * from failed opens and headers, a libx264 encoder, NV12 test frames and a stereo tone.
 */
#include "encoder_fixture.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

#include "capture/ffmpeg_log.h"
#include "ffmpeg_vulkan_validation.h"

namespace encoder_test {

using kv::capture::FfmpegErrorText;

// Built to be compared whole, for example with ConsoleCapture::Count, so it ends with the newline.
std::string VulkanEncoderOpenFailure(int width, int height)
{
    return "[Recorder] [FFmpeg] ERROR: avcodec_open2 failed for " + std::to_string(width) + "x" +
        std::to_string(height) + ": " + FfmpegErrorText(AVERROR(ENOSYS)) +
        " (Device does not support the VK_KHR_video_encode_queue extension!)\n";
}

std::string Mpeg4OpenFailure(int width, int height)
{
    return "[Recorder] [FFmpeg] ERROR: avcodec_open2 failed for " + std::to_string(width) + "x" +
        std::to_string(height) + ": " + FfmpegErrorText(AVERROR(EINVAL)) +
        " (Specified pixel format vulkan is not supported by the mpeg4 encoder. Supported pixel formats: yuv420p)\n";
}

std::string RawVideoHeaderFailure(const std::string& path)
{
    return "[Recorder] [MP4] ERROR: avformat_write_header failed for " + path + ": " +
        FfmpegErrorText(AVERROR(EINVAL)) +
        " (Could not find tag for codec rawvideo in stream #0, codec not currently supported in container)\n";
}

void CaptureEncoderTest::SetUp()
{
    EnableFfmpegVulkanValidation();
    errorsBefore_ = VulkanValidationErrors().size();  // the log is the process's; this test's part follows
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // The pid separates test processes running at once; suite and test name separate the tests of
    // one process.
    folder_ = std::filesystem::temp_directory_path() /
        ("kelvarin-enc-" + std::to_string(getpid()) + "-" + test->test_suite_name() + "-" + test->name());
    // Removes leftovers of an earlier run with the same name before recreating the folder.
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    internals.outputPath = OutputPath("clip.mp4");
    internals.encoderName = "h264_vulkan";
    internals.quality = 18;
    internals.fps = 60;
}

void CaptureEncoderTest::TearDown()
{
    // Encoders are closed and devices released before the log is read, so errors raised by their
    // teardown count against this test.
    internals.CloseEncoder();
    internals.video.ReleaseDevice();
    CloseVideo();
    video.ReleaseDevice();
    const auto errors = VulkanValidationErrors();
    // Starts after the errorsBefore_ entries from earlier tests; min keeps the start inside the
    // vector if the log now holds fewer entries.
    for (auto it = errors.begin() + static_cast<std::ptrdiff_t>(std::min(errors.size(), errorsBefore_));
         it != errors.end(); ++it)
        ADD_FAILURE() << "Vulkan validation: " << *it;
    std::filesystem::remove_all(folder_);
}

bool CaptureEncoderTest::OpenVideo(const std::string& name, std::uint32_t width, std::uint32_t height, int fps,
                                   int quality, int gpuIndex)
{
    return video.Open(name, width, height, fps, quality, gpuIndex).Report();
}

void CaptureEncoderTest::UseSoftwareVideoEncoder(int width, int height, int fps)
{
    kv::capture::CodecContext codec = SoftwareVideoEncoder(width, height, fps);
    // ASSERT_NE returns from this function only: without libx264 the capture keeps its own encoder
    // settings.
    ASSERT_NE(codec, nullptr);
    internals.fps = fps;
    internals.video.Adopt(std::move(codec), fps);
}

kv::capture::CodecContext SoftwareVideoEncoder(int width, int height, int fps)
{
    const AVCodec* encoder = avcodec_find_encoder_by_name("libx264");
    // Without libx264 the context is null and nullptr is returned before any field is set.
    kv::capture::CodecContext codec(encoder ? avcodec_alloc_context3(encoder) : nullptr);
    if (!codec) return nullptr;
    codec->width = width;
    codec->height = height;
    codec->pix_fmt = AV_PIX_FMT_NV12;
    // With 1/90000, one frame at 60 fps lasts 1500 ticks.
    codec->time_base = AVRational{1, 90000};
    // An fps of zero or less falls back to 60.
    codec->framerate = AVRational{fps > 0 ? fps : 60, 1};
    codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    codec->thread_count = 1;
    av_opt_set(codec->priv_data, "preset", "ultrafast", 0);
    av_opt_set(codec->priv_data, "tune", "zerolatency", 0);
    // A failed open also yields nullptr, so callers see it the same way as a missing encoder.
    if (avcodec_open2(codec.get(), encoder, nullptr) < 0) return nullptr;
    return codec;
}

void CaptureEncoderTest::SubmitFrame(kv::capture::Frame frame, std::int64_t pts, std::int64_t duration)
{
    // Keeps the frame as the pending one, then submits it at once.
    internals.handOver.Keep(std::move(frame), pts, duration, -1);
    internals.handOver.SubmitPending();
}

kv::capture::Frame MakeNv12Frame(int width, int height, int seed)
{
    kv::capture::Frame frame(av_frame_alloc());
    frame->format = AV_PIX_FMT_NV12;
    frame->width = width;
    frame->height = height;
    // Returns nullptr if the planes cannot be allocated.
    if (av_frame_get_buffer(frame.get(), 0) < 0) return nullptr;
    // Smooth gradients that move with the seed: easy to encode well, and every frame differs.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            frame->data[0][y * frame->linesize[0] + x] = static_cast<std::uint8_t>(16 + (x * 2 + y + seed * 8) % 220);
    // NV12 chroma is half size both ways, with U and V interleaved: byte 2x is U and 2x+1 is V.
    // Luma stays in 16..235; at x=0, y=0, seed=1 it is 16+8=24.
    for (int y = 0; y < height / 2; ++y)
        for (int x = 0; x < width / 2; ++x) {
            // U changes along x and V along y, both within 64..191.
            frame->data[1][y * frame->linesize[1] + 2 * x] = static_cast<std::uint8_t>(64 + (x + seed * 4) % 128);
            frame->data[1][y * frame->linesize[1] + 2 * x + 1] = static_cast<std::uint8_t>(64 + (y + seed * 4) % 128);
        }
    return frame;
}

std::vector<std::int16_t> Tone(int frames, std::int64_t first)
{
    // Two samples per frame: left, then right.
    std::vector<std::int16_t> pcm(static_cast<std::size_t>(frames) * 2);
    for (int i = 0; i < frames; ++i) {
        // 441 Hz at 44100 Hz is exactly 100 samples per period. The phase depends on first+i, so
        // consecutive calls continue the wave without a seam.
        const double phase = 2.0 * std::numbers::pi * 441.0 * static_cast<double>(first + i) / 44100.0;
        // Amplitude 12000 leaves headroom below the int16 limit of 32767.
        const auto sample = static_cast<std::int16_t>(std::lround(12000.0 * std::sin(phase)));
        pcm[2 * static_cast<std::size_t>(i)] = sample;
        pcm[2 * static_cast<std::size_t>(i) + 1] = static_cast<std::int16_t>(-sample);
    }
    return pcm;
}

}  // namespace encoder_test
