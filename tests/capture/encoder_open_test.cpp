// Opening FFmpeg's Vulkan video encoder on this machine's GPU (lavapipe, no video encode queue), and
// the async depth that sizes the encoder's queue and frames pool.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

extern "C" {
#include <libavutil/error.h>
}

#include "capture/async_depth.h"
#include "capture/ffmpeg_log.h"
#include "encoder_support/encoder_fixture.h"
#include "encoder_support/ffmpeg_fault_injection.h"

using kv::capture::FramePoolSize;
using kv::capture::ParseAsyncDepth;
using kv::capture::ReadAsyncDepth;

namespace encoder_test {
namespace {

TEST(AsyncDepth, ReadsTheTextAsAtoiDoesAndLimitsItToOneTo32)
{
    struct Case {
        const char* text;
        int depth;
        int pool;
    };
    const Case cases[] = {
        {nullptr, 6, 12},  // unset
        {"0", 1, 7},
        {"-5", 1, 7},
        {"abc", 1, 7},  // no leading digits
        {"", 1, 7},
        {"100", 32, 38},
        {"12abc", 12, 18},
        {" \t+7", 7, 13},
        {"1", 1, 7},
        {"32", 32, 38},
        {"99999999999999999999", 32, 38},  // beyond int: saturates instead of wrapping
        {"-99999999999999999999", 1, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(unset)");
        EXPECT_EQ(ParseAsyncDepth(c.text), c.depth);
        EXPECT_EQ(FramePoolSize(ParseAsyncDepth(c.text)), c.pool);
    }
}

TEST(AsyncDepth, ComesFromTheProcessEnvironment)
{
    setenv("CAPTURE_ASYNC_DEPTH", "12abc", 1);
    EXPECT_EQ(ReadAsyncDepth(), 12);
    setenv("CAPTURE_ASYNC_DEPTH", "   5   ", 1);
    EXPECT_EQ(ReadAsyncDepth(), 5);
    unsetenv("CAPTURE_ASYNC_DEPTH");
    EXPECT_EQ(ReadAsyncDepth(), 6);
}

// Mostly the video encoder alone (`video`); the capture's part in opening (no file without an encoder)
// goes through the capture.
class EncoderOpenTest : public FaultInjectedEncoderTest {
protected:
    void SetUp() override
    {
        FaultInjectedEncoderTest::SetUp();
        unsetenv("CAPTURE_ASYNC_DEPTH");
    }
};

TEST_F(EncoderOpenTest, ZeroSizeIsRefusedSilentlyBeforeAnythingIsMade)
{
    EXPECT_FALSE(OpenVideo("h264_vulkan", 0, 48));
    EXPECT_FALSE(OpenVideo("h264_vulkan", 64, 0));
    EXPECT_TRUE(console.Warnings().empty());
    EXPECT_EQ(video.Device(), nullptr);
    EXPECT_FALSE(video.IsOpen());
}

TEST_F(EncoderOpenTest, H264VulkanFailsOnThisGpuWithNoSuchFunctionAndLeavesNothingOpen)
{
    EXPECT_FALSE(internals.OpenEncoder(64, 48));

    EXPECT_EQ(FfmpegFaults::videoOpenCalls, 1);
    EXPECT_EQ(FfmpegFaults::lastVideoOpenResult, AVERROR(ENOSYS));
    // The line says why, in FFmpeg's words: its error, and what it logged about it.
    EXPECT_EQ(console.Warnings(), std::vector<std::string>{VulkanEncoderOpenFailure(64, 48)});
    EXPECT_FALSE(internals.video.IsOpen());
    EXPECT_FALSE(internals.mp4.IsOpen());
    EXPECT_EQ(internals.video.Width(), 0u);
    EXPECT_FALSE(std::filesystem::exists(internals.outputPath));

    // The hardware device outlives the failure and serves the next attempt.
    const AVBufferRef* device = internals.video.Device();
    ASSERT_NE(device, nullptr);
    EXPECT_FALSE(internals.OpenEncoder(32, 32));
    EXPECT_EQ(internals.video.Device(), device);
    EXPECT_EQ(FfmpegFaults::lastVideoOpenResult, AVERROR(ENOSYS));
}

TEST_F(EncoderOpenTest, UnknownEncoderNameIsReported)
{
    EXPECT_FALSE(OpenVideo("kelvarin_missing_vulkan", 64, 48));
    EXPECT_EQ(console.Warnings(),
              std::vector<std::string>{"[Recorder] [FFmpeg] ERROR: codec 'kelvarin_missing_vulkan' not found\n"});
    EXPECT_EQ(FfmpegFaults::videoOpenCalls, 0);
    EXPECT_FALSE(video.IsOpen());
}

TEST_F(EncoderOpenTest, UnknownEncoderNameIsRefusedUpFrontWithStartsMessage)
{
    EXPECT_FALSE(kv::capture::VulkanCapture::CheckEncoderName("kelvarin_missing_vulkan"));
    EXPECT_FALSE(kv::capture::VulkanCapture::CheckEncoderName(nullptr));
    EXPECT_TRUE(kv::capture::VulkanCapture::CheckEncoderName("h264_vulkan"));
    EXPECT_EQ(console.Warnings(),
              (std::vector<std::string>{"[Recorder] [FFmpeg] ERROR: codec 'kelvarin_missing_vulkan' not found\n",
                                        "[Recorder] [FFmpeg] ERROR: codec '' not found\n"}));
}

// FFmpeg's device is made on the GPU the probe chose, by its position in the loader's list: a position
// this machine does not have fails, the only one it has serves.
TEST_F(EncoderOpenTest, TheEncoderDeviceIsMadeOnTheProbedGpu)
{
    EXPECT_FALSE(OpenVideo("h264_vulkan", 64, 48, 60, 18, 7));
    EXPECT_EQ(console.Warnings(),
              std::vector<std::string>{"[Recorder] [FFmpeg] ERROR: av_hwdevice_ctx_create failed: " +
                                       kv::capture::FfmpegErrorText(AVERROR(ENODEV)) +
                                       " (Unable to find device with index 7!)\n"});
    EXPECT_EQ(video.Device(), nullptr);

    EXPECT_FALSE(OpenVideo("h264_vulkan", 64, 48, 60, 18, 0)) << "no video encode on this GPU";
    EXPECT_EQ(FfmpegFaults::lastVideoOpenResult, AVERROR(ENOSYS)) << "the device was made; the encoder was not";
    EXPECT_NE(video.Device(), nullptr);
}

TEST_F(EncoderOpenTest, EncoderWithoutAsyncDepthIsWarnedAboutAndOpeningGoesOn)
{
    // mpeg4 has private options, but no async_depth (and takes no Vulkan frames, so its open fails).
    EXPECT_FALSE(OpenVideo("mpeg4", 64, 48));
    EXPECT_EQ(console.Warnings(),
              (std::vector<std::string>{
                  "[Recorder] [FFmpeg] async_depth not supported by mpeg4\n",
                  Mpeg4OpenFailure(64, 48),
              }));
    EXPECT_EQ(FfmpegFaults::videoOpenCalls, 1);
}

}  // namespace
}  // namespace encoder_test
