// The encoder stand-in takes its rate control from where FFmpeg's Vulkan encoders take theirs (their
// private options "qp" and "rc_mode", then global_quality and bit_rate), so a recording made through it
// shows the quality the real encoder would use, and an option the real encoder does not have fails.
#include <gtest/gtest.h>

#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/dict.h>
#include <libavutil/hwcontext.h>
}

#include "encoder_support/encoder_fixture.h"
#include "standin/standin_encoder.h"

namespace encoder_test {
namespace {

const char* StandInFor(const std::string& encoder)
{
    if (encoder == "hevc_vulkan") return "libx265";
    if (encoder == "av1_vulkan") return "libaom-av1";
    return "libx264";
}

class StandinRateControl : public CaptureEncoderTest {
protected:
    static bool CanStandIn(const char* encoder)
    {
        return avcodec_find_encoder_by_name(encoder) && avcodec_find_encoder_by_name(StandInFor(encoder));
    }

    // A Vulkan encoder context as an FFmpeg user would make it, opened with `options`.
    int Open(const char* encoder, int globalQuality, std::int64_t bitRate, AVDictionary** options)
    {
        const AVCodec* codec = avcodec_find_encoder_by_name(encoder);
        if (!device_) {
            AVBufferRef* device = nullptr;
            if (av_hwdevice_ctx_create(&device, AV_HWDEVICE_TYPE_VULKAN, nullptr, nullptr, 0) < 0)
                return AVERROR(ENODEV);
            device_.reset(device);
        }
        context_.reset(avcodec_alloc_context3(codec));
        AVCodecContext* c = context_.get();
        c->width = 64;
        c->height = 48;
        c->time_base = AVRational{1, 90000};
        c->framerate = AVRational{60, 1};
        c->pix_fmt = AV_PIX_FMT_VULKAN;
        c->sw_pix_fmt = AV_PIX_FMT_NV12;
        c->global_quality = globalQuality;
        c->bit_rate = bitRate;
        kv::capture::BufferRef frames(av_hwframe_ctx_alloc(device_.get()));
        auto* pool = reinterpret_cast<AVHWFramesContext*>(frames->data);
        pool->format = AV_PIX_FMT_VULKAN;
        pool->sw_format = AV_PIX_FMT_NV12;
        pool->width = 64;
        pool->height = 48;
        pool->initial_pool_size = 4;
        if (av_hwframe_ctx_init(frames.get()) < 0) return AVERROR(EINVAL);
        c->hw_frames_ctx = frames.release();
        return avcodec_open2(c, codec, options);
    }

private:
    kv::capture::BufferRef device_;  // FFmpeg's own Vulkan device, as the product makes one
    kv::capture::CodecContext context_;
};

struct RecordingQuality {
    const char* encoder;
    int requested;
    int qp;  // what the real encoder's private "qp" holds for it
};

class StandinTakesTheProductsQuality : public StandinRateControl,
                                       public ::testing::WithParamInterface<RecordingQuality> {};

TEST_P(StandinTakesTheProductsQuality, AsTheRealEncoderReadsIt)
{
    const RecordingQuality c = GetParam();
    if (!CanStandIn(c.encoder)) GTEST_SKIP() << "this FFmpeg cannot stand in for " << c.encoder;
    ASSERT_TRUE(OpenVideo(c.encoder, 64, 48, 60, c.requested));
    const standin::RateControl rate = standin::LastOpenedRateControl();
    EXPECT_TRUE(rate.constantQp);
    EXPECT_EQ(rate.qp, c.qp);
}

INSTANTIATE_TEST_SUITE_P(Encoders, StandinTakesTheProductsQuality,
                         ::testing::Values(RecordingQuality{"h264_vulkan", 18, 18},
                                           RecordingQuality{"hevc_vulkan", 18, 18},
                                           RecordingQuality{"hevc_vulkan", 40, 40},
                                           RecordingQuality{"av1_vulkan", 18, 90},
                                           RecordingQuality{"av1_vulkan", 0, 5}),
                         [](const auto& info) {
                             return std::string(info.param.encoder).substr(0, 4) + std::to_string(info.param.requested);
                         });

// global_quality alone: H.264 derives its constant QP from it; HEVC never reads it and takes the
// device's lowest QP (the largest files), as FFmpeg's own encoder does.
TEST_F(StandinRateControl, GlobalQualityAloneReachesOnlyH264)
{
    if (!CanStandIn("hevc_vulkan"))
        GTEST_SKIP() << "this FFmpeg cannot stand in for "
                     << "hevc_vulkan";
    ASSERT_GE(Open("h264_vulkan", 30, 0, nullptr), 0);
    EXPECT_TRUE(standin::LastOpenedRateControl().constantQp);
    EXPECT_EQ(standin::LastOpenedRateControl().qp, 30);
    ASSERT_GE(Open("hevc_vulkan", 30, 0, nullptr), 0);
    EXPECT_TRUE(standin::LastOpenedRateControl().constantQp);
    EXPECT_EQ(standin::LastOpenedRateControl().qp, 0);
}

TEST_F(StandinRateControl, WithoutAQualityTheBitRateRules)
{
    if (!CanStandIn("h264_vulkan"))
        GTEST_SKIP() << "this FFmpeg cannot stand in for "
                     << "h264_vulkan";
    ASSERT_GE(Open("h264_vulkan", 0, 5000000, nullptr), 0);
    EXPECT_FALSE(standin::LastOpenedRateControl().constantQp);
    EXPECT_EQ(standin::LastOpenedRateControl().bitRate, 5000000);
}

TEST_F(StandinRateControl, OptionsGivenToTheOpenAreTheEncodersOwnOrTheOpenFails)
{
    if (!CanStandIn("h264_vulkan"))
        GTEST_SKIP() << "this FFmpeg cannot stand in for "
                     << "h264_vulkan";
    AVDictionary* options = nullptr;
    av_dict_set(&options, "qp", "25", 0);
    ASSERT_GE(Open("h264_vulkan", 0, 0, &options), 0);
    EXPECT_EQ(standin::LastOpenedRateControl().qp, 25);
    EXPECT_EQ(av_dict_count(options), 0);
    av_dict_free(&options);

    av_dict_set(&options, "crf", "20", 0);  // libx264's, not h264_vulkan's
    EXPECT_EQ(Open("h264_vulkan", 0, 0, &options), AVERROR_OPTION_NOT_FOUND);
    av_dict_free(&options);
}

}  // namespace
}  // namespace encoder_test
