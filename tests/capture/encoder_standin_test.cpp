// The video encoder on the Vulkan path, with the stand-in for the GPU encoder this machine lacks:
// FFmpeg's own Vulkan device and frames pool are real (lavapipe), and "h264_vulkan" encodes on the
// CPU behind the same FFmpeg calls.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/hwcontext.h>
#include <libavutil/opt.h>
}

#include "capture/vulkan_capture.h"
#include "encoder_support/encoder_fixture.h"
#include "encoder_support/ffmpeg_upload_defect.h"
#include "encoder_support/mp4_inspection.h"

namespace encoder_test {
namespace {

// Mostly the video encoder alone (`video`); the capture's part (its MP4 opened with the encoder, the
// recording's frames and sound) goes through the capture.
class EncoderStandinTest : public CaptureEncoderTest {
protected:
    // Each test starts with the default async depth, 6, and a frames pool of 12, as checked below.
    void SetUp() override
    {
        CaptureEncoderTest::SetUp();
        unsetenv("CAPTURE_ASYNC_DEPTH");
    }

    // Reads the frames pool size FFmpeg was given; FramesContext must be non-null, so the encoder
    // must be open.
    static int PoolSize(const kv::capture::VideoEncoder& encoder)
    {
        return reinterpret_cast<const AVHWFramesContext*>(encoder.FramesContext()->data)->initial_pool_size;
    }

    // A frame of the encoder's pool holding `source`, as the converter hands it over.
    kv::capture::Frame EncoderFrame(const AVFrame* source)
    {
        // The buffer comes from the encoder's own frames pool, and the CPU source is then uploaded
        // into it.
        kv::capture::Frame frame(av_frame_alloc());
        EXPECT_GE(av_hwframe_get_buffer(internals.video.FramesContext(), frame.get(), 0), 0);
        EXPECT_GE(av_hwframe_transfer_data(frame.get(), source, 0), 0);
        KeepFramesContextAfterUpload(internals.video.FramesContext());
        return frame;
    }
};

// The read's result is not checked; the caller compares whatever av_opt_get_int leaves in the
// -1-preset value.
std::int64_t PrivateOption(const AVCodecContext* codec, const char* name)
{
    std::int64_t value = -1;
    av_opt_get_int(codec->priv_data, name, 0, &value);
    return value;
}

// Peak signal-to-noise ratio in dB for 8-bit samples; b must be at least as long as a. An MSE of 1
// gives about 48.1 dB, and the 35 dB bar used below allows an MSE up to about 20.6. Identical
// buffers give 99 rather than dividing by zero.
double Psnr(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b)
{
    double squares = 0;
    // The bytes are promoted to int before subtracting, so a negative difference squares
    // correctly.
    for (std::size_t i = 0; i < a.size(); ++i) squares += (a[i] - b[i]) * (a[i] - b[i]);
    const double mse = squares / static_cast<double>(a.size());
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

TEST_F(EncoderStandinTest, ProbeSeesTheH264EncodeExtension)
{
    VkInstanceCreateInfo info{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
    VkInstance instance = VK_NULL_HANDLE;
    ASSERT_EQ(vkCreateInstance(&info, nullptr, &instance), VK_SUCCESS);
    // With count 1, only the first physical device the loader lists is fetched.
    uint32_t count = 1;
    VkPhysicalDevice gpu = VK_NULL_HANDLE;
    vkEnumeratePhysicalDevices(instance, &count, &gpu);
    ASSERT_NE(gpu, VK_NULL_HANDLE);
    EXPECT_TRUE(kv::capture::SupportsH264Encode(gpu));
    vkDestroyInstance(instance, nullptr);
}

TEST_F(EncoderStandinTest, OpensWithTheContextFieldsOfARecording)
{
    struct Case {
        int fps;
        int rate;
        int gop;
    };
    // fps 0 still gives a framerate of 60 and a GOP of 60, as the second case expects.
    for (const Case c : {Case{60, 60, 60}, Case{0, 60, 60}, Case{24, 24, 24}}) {
        SCOPED_TRACE(c.fps);
        ASSERT_TRUE(OpenVideo("h264_vulkan", 96, 64, c.fps));
        const AVCodecContext* codec = video.Codec();
        EXPECT_STREQ(codec->codec->name, "h264_vulkan");
        EXPECT_EQ(codec->width, 96);
        EXPECT_EQ(codec->height, 64);
        // With a 1/90000 time base, a 60 fps frame lasts 90000 / 60 = 1500 ticks.
        EXPECT_EQ(av_cmp_q(codec->time_base, AVRational{1, 90000}), 0);
        EXPECT_EQ(av_cmp_q(codec->framerate, AVRational{c.rate, 1}), 0);
        EXPECT_EQ(codec->gop_size, c.gop);
        EXPECT_EQ(codec->pix_fmt, AV_PIX_FMT_VULKAN);
        EXPECT_EQ(codec->sw_pix_fmt, AV_PIX_FMT_NV12);
        EXPECT_TRUE(codec->flags & AV_CODEC_FLAG_GLOBAL_HEADER);
        EXPECT_EQ(codec->global_quality, 18);
        EXPECT_EQ(codec->bit_rate, 50000000);
        EXPECT_EQ(codec->color_range, AVCOL_RANGE_MPEG);
        EXPECT_EQ(codec->colorspace, AVCOL_SPC_BT709);
        EXPECT_EQ(codec->color_primaries, AVCOL_PRI_BT709);
        EXPECT_EQ(codec->color_trc, AVCOL_TRC_BT709);
        EXPECT_EQ(codec->chroma_sample_location, AVCHROMA_LOC_CENTER);
        // FFmpeg's Vulkan encoders keep these as the Vulkan video values they name.
        EXPECT_EQ(PrivateOption(codec, "tune"), VK_VIDEO_ENCODE_TUNING_MODE_HIGH_QUALITY_KHR);
        EXPECT_EQ(PrivateOption(codec, "usage"), VK_VIDEO_ENCODE_USAGE_RECORDING_BIT_KHR);
        EXPECT_EQ(PrivateOption(codec, "content"), VK_VIDEO_ENCODE_CONTENT_RENDERED_BIT_KHR);
        EXPECT_EQ(PrivateOption(codec, "async_depth"), 6);
        // The pool is the depth plus 6: depth 6 gives 12.
        EXPECT_EQ(PoolSize(video), 12);
        const auto* device = reinterpret_cast<const AVHWDeviceContext*>(video.Device()->data);
        EXPECT_EQ(device->type, AV_HWDEVICE_TYPE_VULKAN);
        EXPECT_TRUE(video.IsOpen());
        CloseVideo();
    }
    EXPECT_TRUE(console.Warnings().empty());
}

TEST_F(EncoderStandinTest, FramesPoolFollowsTheAsyncDepth)
{
    struct Case {
        const char* value;
        int depth;
        int pool;
    };
    // "100" is limited to 32 (pool 38), "12abc" is read as 12 (pool 18), and "-5" is raised to 1
    // (pool 7).
    for (const Case c : {Case{"100", 32, 38}, Case{"12abc", 12, 18}, Case{"-5", 1, 7}}) {
        SCOPED_TRACE(c.value);
        setenv("CAPTURE_ASYNC_DEPTH", c.value, 1);
        ASSERT_TRUE(OpenVideo("h264_vulkan", 64, 48));
        EXPECT_EQ(PrivateOption(video.Codec(), "async_depth"), c.depth);
        EXPECT_EQ(PoolSize(video), c.pool);
        CloseVideo();
    }
}

TEST_F(EncoderStandinTest, OpenEncoderKeepsTheOpenSizeAndRefusesAnother)
{
    ASSERT_TRUE(internals.OpenEncoder(64, 48));
    const AVCodecContext* codec = internals.video.Codec();

    // Reopening at the size already open succeeds and keeps the same codec context.
    EXPECT_TRUE(internals.OpenEncoder(64, 48));
    EXPECT_EQ(internals.video.Codec(), codec);
    EXPECT_TRUE(internals.mp4.IsOpen());

    // Never a second encoder and muxer on the same path while the first are open.
    EXPECT_FALSE(internals.OpenEncoder(128, 96));
    EXPECT_EQ(internals.video.Codec(), codec);
    EXPECT_TRUE(internals.mp4.IsOpen());
    EXPECT_EQ(internals.video.Width(), 64u);
    EXPECT_EQ(internals.video.Height(), 48u);
    EXPECT_TRUE(console.Warnings().empty());
}

TEST_F(EncoderStandinTest, HardwareDeviceOutlivesTheEncoderAndServesTheNextRecording)
{
    ASSERT_TRUE(OpenVideo("h264_vulkan", 64, 48));
    const AVBufferRef* device = video.Device();
    CloseVideo();
    EXPECT_EQ(video.Device(), device);
    EXPECT_FALSE(video.IsOpen());
    // Closing clears the width to 0 but keeps the hardware device.
    EXPECT_EQ(video.Width(), 0u);

    ASSERT_TRUE(OpenVideo("h264_vulkan", 128, 96));
    EXPECT_EQ(video.Device(), device);
    const auto* frames = reinterpret_cast<const AVHWFramesContext*>(video.FramesContext()->data);
    // The new frames pool is built on the same device, not a new one.
    EXPECT_EQ(frames->device_ref->data, device->data);
    EXPECT_EQ(frames->width, 128);
}

// Vulkan frames in, a playable MP4 out: the timestamps of a 60 fps recording, the index in front, the
// pictures as they went in (up to the encoder's loss), and all of the sound.
TEST_F(EncoderStandinTest, RecordsVulkanFramesAndSoundToAPlayableMp4)
{
    constexpr int kWidth = 160;
    constexpr int kHeight = 96;
    constexpr int kFrames = 12;
    // 44100 samples a second at 60 fps.
    constexpr int kSamplesPerFrame = 735;  // 44100 / 60
    internals.audioSampleRate = 44100;
    ASSERT_TRUE(internals.OpenEncoder(kWidth, kHeight));
    // Set to 0 so that all 12 submitted frames reach the file, as the counts below expect.
    internals.framesToSkip = 0;

    std::vector<kv::capture::Frame> sources;
    for (int i = 0; i < kFrames; ++i) {
        sources.push_back(MakeNv12Frame(kWidth, kHeight, i));
        // The start offset i * 735 continues one tone across the frames without a jump.
        const auto pcm = Tone(kSamplesPerFrame, static_cast<std::int64_t>(i) * kSamplesPerFrame);
        capture.PushAudio(pcm.data(), kSamplesPerFrame);
        internals.PumpAudio();
        // Timestamps of 1500 * i with a duration of 1500, in the 1/90000 time base.
        SubmitFrame(EncoderFrame(sources.back().get()), 1500 * i, 1500);
    }
    // The file is inspected only after the encoder is closed.
    internals.CloseEncoder();

    EXPECT_TRUE(IndexBeforeMedia(internals.outputPath)) << "the index comes before the media data";

    const auto streams = ReadStreams(internals.outputPath);
    ASSERT_EQ(streams.size(), 2u);
    std::vector<std::int64_t> expected;
    for (int i = 0; i < kFrames; ++i) expected.push_back(1500 * i);
    // Compared in presentation order, so the check does not depend on the order in which packets
    // were written.
    EXPECT_EQ(InPresentationOrder(streams[0].pts), expected);
    EXPECT_EQ(streams[0].width, kWidth);
    // 12 * 735 = 8820 samples.
    EXPECT_EQ(RecordedAudioSamples(internals.outputPath), kFrames * kSamplesPerFrame);

    const auto pictures = DecodeVideo(internals.outputPath);
    ASSERT_EQ(pictures.size(), static_cast<std::size_t>(kFrames));
    for (int i = 0; i < kFrames; ++i) {
        const AVFrame* source = sources[static_cast<std::size_t>(i)].get();
        std::vector<std::uint8_t> luma;
        // Copies only kWidth bytes of each row, which drops the linesize padding so the rows line
        // up with the decoded luma.
        for (int y = 0; y < kHeight; ++y)
            luma.insert(luma.end(), source->data[0] + y * source->linesize[0],
                        source->data[0] + y * source->linesize[0] + kWidth);
        // Each picture must come out within the encoder's loss, above 35 dB against its source's
        // luma.
        EXPECT_GT(Psnr(pictures[static_cast<std::size_t>(i)].y, luma), 35.0) << "frame " << i;
    }

    const FileProbe probe = ProbeFile(internals.outputPath);
    EXPECT_TRUE(probe.opened) << probe.messages;
    // The probe decodes all 12 video frames.
    EXPECT_EQ(probe.First(AVMEDIA_TYPE_VIDEO).decodedFrames, 12);
    EXPECT_TRUE(console.Warnings().empty());
}

}  // namespace
}  // namespace encoder_test
