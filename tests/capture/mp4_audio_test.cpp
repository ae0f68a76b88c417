// The engine's sound in the MP4: the hand-over from the mixing thread, whole AAC frames per present,
// the short last frame, the sound dropped before the first captured frame, and the file without sound
// when FFmpeg has no AAC encoder.
#include <gtest/gtest.h>

#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
}

#include "encoder_support/encoder_fixture.h"
#include "encoder_support/ffmpeg_fault_injection.h"
#include "encoder_support/mp4_component_fixture.h"
#include "encoder_support/mp4_inspection.h"

namespace encoder_test {
namespace {

// The sound encoder and the MP4 as components: a libx264 video stream beside the AAC one.
class Mp4AudioTest : public Mp4ComponentTest {
protected:
    void OpenFile()
    {
        Mp4ComponentTest::OpenFile(Path());
        // One video frame, so the file is a recording and not only sound.
        EncodeFrames(1);
    }

    void Push(int frames, std::int64_t first = 0)
    {
        const auto pcm = Tone(frames, first);
        sound.Push(pcm.data(), frames);
    }
    std::string Path() const { return OutputPath("clip.mp4"); }
};

TEST_F(Mp4AudioTest, PushIgnoresMissingSamplesEmptyCountsAndADisabledIntake)
{
    const auto pcm = Tone(10);
    sound.Push(pcm.data(), 10);  // not accepting yet
    EXPECT_TRUE(sound.TakeIntake().empty());

    OpenFile();
    sound.Push(nullptr, 10);
    sound.Push(pcm.data(), 0);
    sound.Push(pcm.data(), -4);
    EXPECT_TRUE(sound.TakeIntake().empty());
    sound.Push(pcm.data(), 10);
    EXPECT_EQ(sound.TakeIntake(), pcm);
    EXPECT_TRUE(sound.TakeIntake().empty()) << "the intake is moved out, not copied";
}

TEST_F(Mp4AudioTest, PumpEncodesOnlyWholeFramesAndKeepsTheRest)
{
    OpenFile();
    ASSERT_EQ(sound.Codec()->frame_size, 1024);
    // Pushes of every size, as the mixer makes them; after each pump only whole 1024-sample frames
    // have gone to the encoder and the remainder waits, in order.
    std::int64_t pushed = 0;
    for (int frames : {333, 700, 1, 1024, 2500, 90}) {
        Push(frames, pushed);
        pushed += frames;
        PumpSound();
        SCOPED_TRACE(pushed);
        EXPECT_EQ(sound.EncodedSamples(), pushed / 1024 * 1024);
        EXPECT_EQ(sound.Kept(), Tone(static_cast<int>(pushed % 1024), sound.EncodedSamples()));
        EXPECT_TRUE(sound.TakeIntake().empty());
    }
}

TEST_F(Mp4AudioTest, ThreeThousandSamplesMakeTwoWholeFramesAndAShortLastOne)
{
    OpenFile();
    Push(3000);
    PumpSound();
    EXPECT_EQ(sound.EncodedSamples(), 2048);
    EXPECT_EQ(sound.Kept().size(), 952u * 2);
    EXPECT_EQ(sound.EndIntake(), 3000) << "where the sound ends: encoded and kept";
    EXPECT_FALSE(sound.Accepting());

    EXPECT_TRUE(CloseFile().Ok());
    EXPECT_FALSE(sound.IsOpen());
    EXPECT_TRUE(sound.Kept().empty());
    EXPECT_EQ(sound.EncodedSamples(), 0);
    // The file's sound is exactly what was pushed: no priming, no padding of the last frame.
    EXPECT_EQ(RecordedAudioSamples(Path()), 3000);
    const FileProbe probe = ProbeFile(Path());
    EXPECT_TRUE(probe.opened) << probe.messages;
    EXPECT_EQ(probe.First(AVMEDIA_TYPE_AUDIO).codecName, "aac");
}

// The capture's rule: the sound pushed before the first captured present belongs to no frame.
TEST_F(Mp4AudioTest, SoundFromBeforeTheFirstCapturedFrameIsDropped)
{
    UseSoftwareVideoEncoder(64, 48, 60);
    internals.audioSampleRate = 44100;
    ASSERT_TRUE(internals.OpenMp4());
    internals.framesToSkip = 1;
    const auto early = Tone(1500);
    capture.PushAudio(early.data(), 1500);
    internals.PumpAudio();

    internals.framesToSkip = 0;
    const auto pcm = Tone(2048);
    capture.PushAudio(pcm.data(), 2048);
    internals.PumpAudio();
    SubmitFrame(MakeNv12Frame(64, 48, 0), 0, 1500);
    internals.CloseEncoder();
    EXPECT_EQ(RecordedAudioSamples(internals.outputPath), 2048);
}

TEST_F(Mp4AudioTest, EncoderWithoutAFrameSizeIsFedFramesOf1024)
{
    OpenFile();
    auto* codec = const_cast<AVCodecContext*>(sound.Codec());
    const int frameSize = codec->frame_size;
    codec->frame_size = 0;
    Push(2500);
    PumpSound();
    EXPECT_EQ(sound.EncodedSamples(), 2048);
    EXPECT_EQ(sound.Kept().size(), 452u * 2);
    codec->frame_size = frameSize;
}

TEST_F(Mp4AudioTest, WithoutAnAacEncoderTheFileHasVideoOnly)
{
    FfmpegFaults::hideAacEncoder = true;
    UseSoftwareVideoEncoder(64, 48, 60);
    internals.audioSampleRate = 44100;
    ASSERT_TRUE(internals.OpenMp4());
    EXPECT_EQ(console.Warnings(),
              std::vector<std::string>{"[Recorder] [MP4] WARNING: AAC encoder unavailable, recording without audio\n"});
    internals.framesToSkip = 0;
    const auto pcm = Tone(2048);
    capture.PushAudio(pcm.data(), 2048);
    internals.PumpAudio();
    SubmitFrame(MakeNv12Frame(64, 48, 0), 0, 1500);

    internals.CloseEncoder();
    const auto streams = ReadStreams(internals.outputPath);
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0].type, AVMEDIA_TYPE_VIDEO);
    EXPECT_TRUE(ProbeFile(internals.outputPath).opened);
}

TEST(MakeAudioFrame, ConvertsToPlanarFloatAndPadsAShortFrameWithSilence)
{
    AVCodecContext* aac = avcodec_alloc_context3(nullptr);
    aac->sample_rate = 44100;
    av_channel_layout_default(&aac->ch_layout, 2);
    aac->frame_size = 1024;
    const std::int16_t samples[] = {16384, -32768, 0, 32767, -1, 1};

    kv::capture::Frame frame = kv::capture::MakeAudioFrame(aac, samples, 3, 4096);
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

    // Without a frame size the frame is exactly as long as the samples given.
    aac->frame_size = 0;
    frame = kv::capture::MakeAudioFrame(aac, samples, 3, 0);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->nb_samples, 3);
    avcodec_free_context(&aac);
}

// The mixing thread pushes while the encoder's thread encodes: every sample arrives once, in order.
TEST_F(Mp4AudioTest, PushFromTheMixingThreadWhileEncodingLosesNothing)
{
    OpenFile();
    constexpr int kPushes = 400;
    constexpr int kFramesPerPush = 147;
    std::thread mixer([&] {
        for (int i = 0; i < kPushes; ++i) Push(kFramesPerPush, static_cast<std::int64_t>(i) * kFramesPerPush);
    });
    for (int i = 0; i < 200; ++i) PumpSound();
    mixer.join();
    PumpSound();
    constexpr std::int64_t kTotal = static_cast<std::int64_t>(kPushes) * kFramesPerPush;
    EXPECT_EQ(sound.EncodedSamples(), kTotal / 1024 * 1024);
    EXPECT_EQ(sound.Kept(), Tone(static_cast<int>(kTotal % 1024), sound.EncodedSamples()));
    EXPECT_TRUE(CloseFile().Ok());
    EXPECT_EQ(RecordedAudioSamples(Path()), kTotal);
}

}  // namespace
}  // namespace encoder_test
