// The engine's sound in the MP4: the hand-over from the mixing thread, whole AAC frames per present,
// the short last frame, and the file without sound when FFmpeg has no AAC encoder.
#include <gtest/gtest.h>

#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
}

#include "encoder_support/encoder_fixture.h"
#include "encoder_support/ffmpeg_fault_injection.h"
#include "encoder_support/mp4_inspection.h"

namespace encoder_test {
namespace {

class Mp4AudioTest : public CaptureEncoderTest {
protected:
    void SetUp() override
    {
        CaptureEncoderTest::SetUp();
        FfmpegFaults::Reset();
    }
    void TearDown() override
    {
        FfmpegFaults::Reset();
        CaptureEncoderTest::TearDown();
    }

    void OpenFile()
    {
        UseSoftwareVideoEncoder(64, 48, 60);
        capture.audioSampleRate = 44100;
        ASSERT_TRUE(capture.OpenMp4());
        capture.encoderOpen = true;
        capture.framesToSkip = 0;
        // One video frame, so the file is a recording and not only sound.
        SubmitFrame(MakeNv12Frame(64, 48, 0), 0, 1500);
    }

    void Push(int frames, std::int64_t first = 0)
    {
        const auto pcm = Tone(frames, first);
        capture.PushAudio(pcm.data(), frames);
    }
};

TEST_F(Mp4AudioTest, PushIgnoresMissingSamplesEmptyCountsAndADisabledCapture)
{
    const auto pcm = Tone(10);
    capture.PushAudio(pcm.data(), 10);  // audio not enabled yet
    EXPECT_TRUE(capture.incomingPcm.empty());

    OpenFile();
    capture.PushAudio(nullptr, 10);
    capture.PushAudio(pcm.data(), 0);
    capture.PushAudio(pcm.data(), -4);
    EXPECT_TRUE(capture.incomingPcm.empty());
    capture.PushAudio(pcm.data(), 10);
    EXPECT_EQ(capture.incomingPcm, pcm);
}

TEST_F(Mp4AudioTest, PumpEncodesOnlyWholeFramesAndKeepsTheRest)
{
    OpenFile();
    ASSERT_EQ(capture.audioCodec->frame_size, 1024);
    // Pushes of every size, as the mixer makes them; after each pump only whole 1024-sample frames
    // have gone to the encoder and the remainder waits, in order.
    std::int64_t pushed = 0;
    for (int frames : {333, 700, 1, 1024, 2500, 90}) {
        Push(frames, pushed);
        pushed += frames;
        capture.PumpAudio();
        SCOPED_TRACE(pushed);
        EXPECT_EQ(capture.audioPts, pushed / 1024 * 1024);
        ASSERT_EQ(static_cast<std::int64_t>(capture.audioAccumulator.size()), (pushed % 1024) * 2);
        EXPECT_TRUE(capture.incomingPcm.empty());
        const auto tail = Tone(static_cast<int>(pushed % 1024), capture.audioPts);
        EXPECT_EQ(capture.audioAccumulator, tail);
    }
}

TEST_F(Mp4AudioTest, ThreeThousandSamplesMakeTwoWholeFramesAndAShortLastOne)
{
    OpenFile();
    Push(3000);
    capture.PumpAudio();
    EXPECT_EQ(capture.audioPts, 2048);
    EXPECT_EQ(capture.audioAccumulator.size(), 952u * 2);

    capture.CloseEncoder();
    EXPECT_FALSE(capture.audioEnabled);
    EXPECT_EQ(capture.audioCodec, nullptr);
    EXPECT_TRUE(capture.audioAccumulator.empty());
    EXPECT_EQ(capture.audioPts, 0);
    // The file's sound is exactly what was pushed: no priming, no padding of the last frame.
    EXPECT_EQ(RecordedAudioSamples(capture.outputPath), 3000);
    const ProbeResult probe = RunFfprobe(capture.outputPath);
    EXPECT_EQ(probe.exitStatus, 0) << probe.output;
    EXPECT_NE(probe.output.find("codec_name=aac"), std::string::npos) << probe.output;
}

TEST_F(Mp4AudioTest, SoundFromBeforeTheFirstCapturedFrameIsDropped)
{
    OpenFile();
    capture.framesToSkip = 1;
    Push(1500);
    capture.PumpAudio();
    EXPECT_TRUE(capture.incomingPcm.empty());
    EXPECT_TRUE(capture.audioAccumulator.empty());
    EXPECT_EQ(capture.audioPts, 0);

    capture.framesToSkip = 0;
    Push(2048);
    capture.PumpAudio();
    EXPECT_EQ(capture.audioPts, 2048);
    capture.CloseEncoder();
    EXPECT_EQ(RecordedAudioSamples(capture.outputPath), 2048);
}

TEST_F(Mp4AudioTest, EncoderWithoutAFrameSizeIsFedFramesOf1024)
{
    OpenFile();
    const int frameSize = capture.audioCodec->frame_size;
    capture.audioCodec->frame_size = 0;
    Push(2500);
    capture.PumpAudio();
    EXPECT_EQ(capture.audioPts, 2048);
    EXPECT_EQ(capture.audioAccumulator.size(), 452u * 2);
    capture.audioCodec->frame_size = frameSize;
}

TEST_F(Mp4AudioTest, WithoutAnAacEncoderTheFileHasVideoOnly)
{
    FfmpegFaults::hideAacEncoder = true;
    OpenFile();
    EXPECT_EQ(console.Warnings(),
              std::vector<std::string>{"[Recorder] [MP4] WARNING: AAC encoder unavailable, recording without audio\n"});
    EXPECT_FALSE(capture.audioEnabled);
    EXPECT_EQ(capture.audioCodec, nullptr);
    EXPECT_EQ(capture.audioPacket, nullptr);
    Push(2048);
    EXPECT_TRUE(capture.incomingPcm.empty());

    capture.CloseEncoder();
    const auto streams = ReadStreams(capture.outputPath);
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0].type, AVMEDIA_TYPE_VIDEO);
    EXPECT_EQ(RunFfprobe(capture.outputPath).exitStatus, 0);
}

TEST(MakeAudioFrame, ConvertsToPlanarFloatAndPadsAShortFrameWithSilence)
{
    AVCodecContext* aac = avcodec_alloc_context3(nullptr);
    aac->sample_rate = 44100;
    av_channel_layout_default(&aac->ch_layout, 2);
    aac->frame_size = 1024;
    const std::int16_t samples[] = {16384, -32768, 0, 32767, -1, 1};

    AVFrame* frame = MakeAudioFrame(aac, samples, 3, 4096);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->format, AV_SAMPLE_FMT_FLTP);
    EXPECT_EQ(frame->nb_samples, 3);
    EXPECT_EQ(frame->sample_rate, 44100);
    EXPECT_EQ(frame->ch_layout.nb_channels, 2);
    EXPECT_EQ(frame->pts, 4096);
    const auto* left = reinterpret_cast<const float*>(frame->data[0]);
    const auto* right = reinterpret_cast<const float*>(frame->data[1]);
    EXPECT_FLOAT_EQ(left[0], 0.5f);
    EXPECT_FLOAT_EQ(right[0], -1.0f);
    EXPECT_FLOAT_EQ(left[1], 0.0f);
    EXPECT_FLOAT_EQ(right[1], 32767.0f / 32768.0f);
    EXPECT_FLOAT_EQ(left[2], -1.0f / 32768.0f);
    EXPECT_FLOAT_EQ(right[2], 1.0f / 32768.0f);
    for (int i = 3; i < 1024; ++i) {
        ASSERT_EQ(left[i], 0.0f) << i;
        ASSERT_EQ(right[i], 0.0f) << i;
    }
    av_frame_free(&frame);

    // Without a frame size the frame is exactly as long as the samples given.
    aac->frame_size = 0;
    frame = MakeAudioFrame(aac, samples, 3, 0);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->nb_samples, 3);
    av_frame_free(&frame);
    avcodec_free_context(&aac);
}

// The mixing thread pushes while the presenting thread pumps: every sample arrives once, in order.
TEST_F(Mp4AudioTest, PushFromTheMixingThreadWhilePumpingLosesNothing)
{
    OpenFile();
    constexpr int kPushes = 400;
    constexpr int kFramesPerPush = 147;
    std::thread mixer([&] {
        for (int i = 0; i < kPushes; ++i) Push(kFramesPerPush, static_cast<std::int64_t>(i) * kFramesPerPush);
    });
    for (int i = 0; i < 200; ++i) {
        std::lock_guard lock(capture.captureMutex);
        capture.PumpAudio();
    }
    mixer.join();
    capture.PumpAudio();
    constexpr std::int64_t kTotal = static_cast<std::int64_t>(kPushes) * kFramesPerPush;
    EXPECT_EQ(capture.audioPts, kTotal / 1024 * 1024);
    EXPECT_EQ(capture.audioAccumulator, Tone(static_cast<int>(kTotal % 1024), capture.audioPts));
    capture.CloseEncoder();
    EXPECT_EQ(RecordedAudioSamples(capture.outputPath), kTotal);
}

}  // namespace
}  // namespace encoder_test
