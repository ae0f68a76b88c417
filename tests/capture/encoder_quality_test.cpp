// The recording quality as FFmpeg's real Vulkan encoders receive it. Their contexts are made and set up
// by the product's own video encoder; this GPU cannot open them, but their private options are read back
// just before the open that fails (encoder_support/ffmpeg_fault_injection.cpp).
#include <gtest/gtest.h>

#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
}

#include <vulkan/vulkan.h>

#include "capture/encoder_quality.h"
#include "encoder_support/encoder_fixture.h"
#include "encoder_support/ffmpeg_fault_injection.h"

namespace encoder_test {
namespace {

struct QualityCase {
    const char* encoder;
    int requested;  // recorder_encoder_qp
    std::int64_t qp;  // the encoder's private "qp" once the product set it up
    int recordedAt;  // on the setting's scale; differs from `requested` only after a warning
};

std::string CaseName(const ::testing::TestParamInfo<QualityCase>& info)
{
    const int requested = info.param.requested;
    const std::string encoder = info.param.encoder;
    return encoder.substr(0, encoder.find('_')) + (requested < 0 ? "_minus" : "_") +
        std::to_string(requested < 0 ? -requested : requested);
}

class RealEncoderQuality : public CaptureEncoderTest, public ::testing::WithParamInterface<QualityCase> {
protected:
    void SetUp() override
    {
        CaptureEncoderTest::SetUp();
        FfmpegFaults::Reset();
    }
};

TEST_P(RealEncoderQuality, ReachesThePrivateQpWithConstantQpRateControl)
{
    const QualityCase c = GetParam();
    if (!avcodec_find_encoder_by_name(c.encoder)) GTEST_SKIP() << "this FFmpeg has no " << c.encoder;
    EXPECT_FALSE(OpenVideo(c.encoder, 64, 48, 60, c.requested));

    ASSERT_EQ(FfmpegFaults::videoOpenCalls, 1) << "the real encoder got as far as its open";
    EXPECT_EQ(FfmpegFaults::lastVideoOpenResult, AVERROR(ENOSYS)) << "and no further, on this GPU";
    EXPECT_EQ(FfmpegFaults::lastVideoQp, c.qp);
    EXPECT_EQ(FfmpegFaults::lastVideoRcMode, VK_VIDEO_ENCODE_RATE_CONTROL_MODE_DISABLED_BIT_KHR) << "cqp";
    RecordProperty("qp", std::to_string(FfmpegFaults::lastVideoQp.load()));
    RecordProperty("rc_mode", std::to_string(FfmpegFaults::lastVideoRcMode.load()));

    std::vector<std::string> expected;
    if (c.recordedAt != c.requested) {
        expected.push_back("[Recorder] [FFmpeg] WARNING: recorder_encoder_qp " + std::to_string(c.requested) +
                           " cannot be used with " + c.encoder +
                           " (it takes 1 to 51; 0, lossless, is not available); recording at " +
                           std::to_string(c.recordedAt) + "\n");
    }
    expected.push_back(VulkanEncoderOpenFailure(64, 48));
    EXPECT_EQ(console.Warnings(), expected);
}

INSTANTIATE_TEST_SUITE_P(Table, RealEncoderQuality,
                         ::testing::Values(QualityCase{"h264_vulkan", 0, 1, 1}, QualityCase{"h264_vulkan", 1, 1, 1},
                                           QualityCase{"h264_vulkan", 18, 18, 18},
                                           QualityCase{"h264_vulkan", 51, 51, 51},
                                           QualityCase{"h264_vulkan", 52, 51, 51}, QualityCase{"h264_vulkan", -1, 1, 1},
                                           QualityCase{"hevc_vulkan", 0, 1, 1}, QualityCase{"hevc_vulkan", 1, 1, 1},
                                           QualityCase{"hevc_vulkan", 18, 18, 18},
                                           QualityCase{"hevc_vulkan", 51, 51, 51}, QualityCase{"av1_vulkan", 0, 5, 1},
                                           QualityCase{"av1_vulkan", 1, 5, 1}, QualityCase{"av1_vulkan", 18, 90, 18},
                                           QualityCase{"av1_vulkan", 51, 255, 51},
                                           QualityCase{"av1_vulkan", 99, 255, 51}),
                         CaseName);

// An encoder that has no private "qp" keeps its defaults and goes by global_quality, without a warning
// about a quality it never takes.
TEST_F(CaptureEncoderTest, AnEncoderWithoutAPrivateQpIsLeftAsItIs)
{
    FfmpegFaults::Reset();
    EXPECT_FALSE(OpenVideo("mpeg4", 64, 48, 60, 0));
    EXPECT_EQ(FfmpegFaults::lastVideoQp, FfmpegFaults::kNotRead);
    EXPECT_EQ(console.Warnings(),
              (std::vector<std::string>{
                  "[Recorder] [FFmpeg] async_depth not supported by mpeg4\n",
                  Mpeg4OpenFailure(64, 48),
              }));
}

}  // namespace
}  // namespace encoder_test
