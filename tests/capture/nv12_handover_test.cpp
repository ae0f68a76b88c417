// The hand-over between the two devices: the converter's pixels, read back on the game's device, arrive
// unchanged in an encoder frame of FFmpeg's own Vulkan device, for either layout on either side. Both
// devices run under the validation layer.
#include <cstring>

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/hwcontext.h>
#include <libavutil/hwcontext_vulkan.h>
}

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "encoder_support/ffmpeg_vulkan_validation.h"
#include "support/console_capture.h"
#include "support/nv12_reference.h"
#include "support/nv12_test_access.h"
#include "support/nv12_test_rig.h"
#include "support/validated_device_test.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
// On lavapipe, FFmpeg 7.1's Vulkan frames leave a cycle of their own transfer objects unreachable at exit
// (a program that only uploads and downloads one frame with FFmpeg shows it too). What FFmpeg allocates
// on this thread inside a scope of this is not counted as leaked; the converter's own allocations are
// checked by the other tests.
class FfmpegLeaksIgnored {
public:
    FfmpegLeaksIgnored() { __lsan_disable(); }
    ~FfmpegLeaksIgnored() { __lsan_enable(); }
};
#else
class FfmpegLeaksIgnored {
public:
    ~FfmpegLeaksIgnored() {}  // a scope guard, not an unused variable
};
#endif

struct Size {
    int width, height;
};

void PrintTo(const Size& size, std::ostream* os)
{
    *os << size.width << "x" << size.height;
}

// An NV12 frames pool on FFmpeg's own device, as the encoder has one.
class EncoderFrames {
public:
    EncoderFrames(int width, int height)
    {
        FfmpegLeaksIgnored ignored;
        if (av_hwdevice_ctx_create(&device_, AV_HWDEVICE_TYPE_VULKAN, nullptr, nullptr, 0) < 0) return;
        frames_ = av_hwframe_ctx_alloc(device_);
        auto* context = reinterpret_cast<AVHWFramesContext*>(frames_->data);
        context->format = AV_PIX_FMT_VULKAN;
        context->sw_format = AV_PIX_FMT_NV12;
        context->width = width;
        context->height = height;
        if (av_hwframe_ctx_init(frames_) < 0) av_buffer_unref(&frames_);
    }
    ~EncoderFrames()
    {
        av_buffer_unref(&frames_);
        av_buffer_unref(&device_);
    }

    AVBufferRef* frames() const { return frames_; }

private:
    AVBufferRef* device_ = nullptr;
    AVBufferRef* frames_ = nullptr;
};

class Nv12HandoverTest : public OnValidatedDevice<std::tuple<bool, Size>> {
protected:
    static void SetUpTestSuite()
    {
        encoder_test::EnableFfmpegVulkanValidation();
        OnValidatedDevice::SetUpTestSuite();
    }
};

// The encoder frame's pixels, downloaded from FFmpeg's device, against the converter's bytes.
void ExpectFrameHolds(AVFrame* encoderFrame, const Nv12Bytes& converted, int width, int height)
{
    AVFrame* downloaded = av_frame_alloc();
    downloaded->format = AV_PIX_FMT_NV12;
    {
        FfmpegLeaksIgnored ignored;
        ASSERT_EQ(av_hwframe_transfer_data(downloaded, encoderFrame, 0), 0);
    }
    const int chromaBytes = (width + 1) / 2 * 2;
    for (int y = 0; y < height; ++y) {
        ASSERT_EQ(0, std::memcmp(downloaded->data[0] + y * downloaded->linesize[0], &converted.y[y * width], width))
            << "luma row " << y;
    }
    for (int y = 0; y < (height + 1) / 2; ++y) {
        ASSERT_EQ(
            0,
            std::memcmp(downloaded->data[1] + y * downloaded->linesize[1], &converted.uv[y * chromaBytes], chromaBytes))
            << "chroma row " << y;
    }
    av_frame_free(&downloaded);
}

TEST_P(Nv12HandoverTest, EachEncoderFrameKeepsExactlyItsConvertedBytesWhileLaterFramesAreHandedOver)
{
    const auto& [multiplane, size] = GetParam();
    EncoderFrames pool(size.width, size.height);
    ASSERT_NE(pool.frames(), nullptr);
    // One more frame than the hand-over has upload sources, so that one source is used again.
    constexpr int kFrames = 3;
    AVFrame* encoderFrames[kFrames];
    for (AVFrame*& frame : encoderFrames) {
        frame = av_frame_alloc();
        FfmpegLeaksIgnored ignored;
        ASSERT_EQ(av_hwframe_get_buffer(pool.frames(), frame, 0), 0);
    }
    const auto* vulkanFrame = reinterpret_cast<const AVVkFrame*>(encoderFrames[0]->data[0]);
    EXPECT_EQ(kv::capture::FramesAreMultiplane(pool.frames()), vulkanFrame->img[1] == VK_NULL_HANDLE);

    // Each hand-over returns without waiting for its upload; the next conversion overwrites the readback
    // buffer at once, and the next hand-overs reuse the upload sources.
    Nv12TestRig rig(*vulkan_);
    kv::capture::Nv12TestAccess internals(rig.converter);
    std::vector<Nv12Bytes> converted;
    for (int i = 0; i < kFrames; ++i) {
        converted.push_back(
            rig.Convert(RandomRgbaImage(size.width, size.height, static_cast<unsigned>(i + 1)), multiplane));
        ASSERT_TRUE(rig.converter.CopyToEncoderFrame(encoderFrames[i]).Ok());
    }
    for (const kv::capture::SlotReadback& readback : internals.intermediate->readbacks)
        std::memset(const_cast<std::uint8_t*>(readback.data), 0, converted.back().y.size());

    for (int i = 0; i < kFrames; ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        ExpectFrameHolds(encoderFrames[i], converted[i], size.width, size.height);
    }
    rig.converter.Destroy();  // lets go of the pool before it goes
    for (AVFrame*& frame : encoderFrames) av_frame_free(&frame);
    for (const std::string& message : encoder_test::VulkanValidationErrors()) ADD_FAILURE() << message;
}

TEST_P(Nv12HandoverTest, AFrameOfAnotherSizeIsRefused)
{
    const auto& [multiplane, size] = GetParam();
    EncoderFrames pool(size.width + 2, size.height);
    ASSERT_NE(pool.frames(), nullptr);
    AVFrame* encoderFrame = av_frame_alloc();
    {
        FfmpegLeaksIgnored ignored;
        ASSERT_EQ(av_hwframe_get_buffer(pool.frames(), encoderFrame, 0), 0);
    }

    Nv12TestRig rig(*vulkan_);
    rig.Convert(RandomRgbaImage(size.width, size.height, 1), multiplane);
    EXPECT_EQ(rig.converter.CopyToEncoderFrame(encoderFrame).Text(),
              "[Recorder] [NV12] ERROR: av_hwframe_transfer_data failed: " + std::to_string(AVERROR(EINVAL)) + "\n");
    av_frame_free(&encoderFrame);
}

// A failing upload fails for every frame: the first failure of the process explains the recording, the
// later ones stay quiet. Each test runs in a process of its own, and no other one reports an upload.
TEST(UploadFailureReport, PrintsOnlyTheFirstFailureOfTheProcess)
{
    using kv::capture::CaptureStatus;
    kv::test::ConsoleCapture console;
    EXPECT_TRUE(kv::capture::ReportUploadFailureOnce(CaptureStatus()));
    const CaptureStatus first =
        CaptureStatus::Failed("[Recorder] [NV12] ERROR: av_hwframe_transfer_data failed: %d\n", AVERROR(EINVAL));
    const CaptureStatus second =
        CaptureStatus::Failed("[Recorder] [NV12] ERROR: av_hwframe_transfer_data failed: %d\n", AVERROR(ENOMEM));
    EXPECT_FALSE(kv::capture::ReportUploadFailureOnce(first));
    EXPECT_FALSE(kv::capture::ReportUploadFailureOnce(second));
    EXPECT_EQ(console.Warnings(), std::vector<std::string>{first.Text()});
}

// Even sizes only: FFmpeg's pool makes its multi-plane 4:2:0 images at the frame size, which Vulkan forbids
// for an odd one (and H.264 4:2:0 wants even sizes anyway).
INSTANTIATE_TEST_SUITE_P(Layouts, Nv12HandoverTest,
                         ::testing::Combine(::testing::Bool(), ::testing::Values(Size{64, 48}, Size{38, 22})),
                         [](const auto& info) {
                             const Size size = std::get<1>(info.param);
                             return std::string(std::get<0>(info.param) ? "MultiPlane_" : "TwoImages_") +
                                 std::to_string(size.width) + "x" + std::to_string(size.height);
                         });

}  // namespace
