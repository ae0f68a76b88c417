// Each encoder a recording can name, recorded end to end on lavapipe (a software encoder stands in for
// the GPU's, with the Vulkan encoder's defaults), and the file read back and decoded whole; the
// timing of a recording at odd rates and by the wall clock; and a recording onto a full disk.
#include <filesystem>

#include "capture_support/capture_on_renderer.h"
#include "capture_support/clock_paced_sound.h"
#include "capture_support/test_clock.h"
#include "encoder_support/encoder_fixture.h"
#ifndef _WIN32  // a full disk is made with Linux facilities (see CMakeLists.txt)
#include "encoder_support/full_disk.h"
#endif
#include "encoder_support/mp4_inspection.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/mathematics.h>
}

namespace {

using encoder_test::ProbedStream;
using encoder_test::StreamInfo;

std::vector<std::int64_t> Steps(std::int64_t count, std::int64_t step)
{
    std::vector<std::int64_t> values(count);
    for (std::int64_t i = 0; i < count; ++i) values[i] = i * step;
    return values;
}

bool StrictlyIncreasing(const std::vector<std::int64_t>& values)
{
    return std::adjacent_find(values.begin(), values.end(), std::greater_equal<>()) == values.end();
}

class CodecRecording : public capture_test::CaptureOnRenderer {
protected:
    void SetUp() override
    {
        CaptureOnRenderer::SetUp();
        if (HasFatalFailure()) return;
        MakeDeviceKnown();
    }

    // The video of the whole file as FFmpeg reads it; fails the test unless it is a valid, fast-start
    // MP4 that FFmpeg decodes without a complaint.
    ProbedStream Probe(const std::string& name)
    {
        const std::string path = OutputPath(name);
        EXPECT_TRUE(encoder_test::IndexBeforeMedia(path)) << "the index comes before the media data";
        const encoder_test::FileProbe probe = encoder_test::ProbeFile(path);
        EXPECT_TRUE(probe.opened);
        EXPECT_EQ(probe.messages, "");
        return probe.First(AVMEDIA_TYPE_VIDEO);
    }
};

struct Codec {
    const char* encoder;
    const char* probedName;
    const char* sampleEntry;  // the codec tag the file's sample entry carries
    bool reorders;  // B-frames reorder packets in the file (AV1 reorders inside its bitstream instead)
    const char* standIn;  // the software encoder the test build records with instead
};

class EachCodec : public CodecRecording, public ::testing::WithParamInterface<Codec> {};

TEST_P(EachCodec, RecordsEveryFrameWithItsTimeInDecodeOrder)
{
    const Codec codec = GetParam();
    if (!avcodec_find_encoder_by_name(codec.encoder)) GTEST_SKIP() << "this FFmpeg has no " << codec.encoder;
    if (!avcodec_find_encoder_by_name(codec.standIn))
        GTEST_SKIP() << "this FFmpeg has no " << codec.standIn << " to stand in for " << codec.encoder;
    constexpr std::uint32_t kPresents = 25;
    ASSERT_TRUE(capture.Start(OutputPath("clip").c_str(), 60, codec.encoder, 18));
    Present(kPresents);
    capture.Stop();
    EXPECT_FALSE(capture.LastRecordingFailed());

    const ProbedStream video = Probe("clip.mp4");
    EXPECT_EQ(video.codecName, codec.probedName);
    EXPECT_EQ(video.codecTag, codec.sampleEntry);
    EXPECT_EQ(video.width, int(rendererOptions.width));
    EXPECT_EQ(video.height, int(rendererOptions.height));
    EXPECT_EQ(video.decodedFrames, int(kPresents - 1));
    EXPECT_TRUE(StrictlyIncreasing(video.dts));
    std::vector<std::int64_t> presentation = video.pts;
    EXPECT_EQ(std::is_sorted(presentation.begin(), presentation.end()), !codec.reorders)
        << "packets leave a B-frame encoder in decode order";
    std::sort(presentation.begin(), presentation.end());
    EXPECT_EQ(presentation, Steps(kPresents - 1, 1500));
    EXPECT_TRUE(console.Warnings().empty());
}

INSTANTIATE_TEST_SUITE_P(Encoders, EachCodec,
                         ::testing::Values(Codec{"h264_vulkan", "h264", "avc1", true, "libx264"},
                                           Codec{"hevc_vulkan", "hevc", "hvc1", true, "libx265"},
                                           Codec{"av1_vulkan", "av1", "av01", false, "libaom-av1"}),
                         [](const auto& info) { return std::string(info.param.probedName); });

// 90000 / 7 is not whole: every frame steps by the truncated 12857 ticks, so frames never overlap.
TEST_F(CodecRecording, SevenFpsStepsByWholeTicks)
{
    ASSERT_TRUE(capture.Start(OutputPath("seven").c_str(), 7, "h264_vulkan", 18));
    Present(15);
    capture.Stop();

    const ProbedStream video = Probe("seven.mp4");
    std::vector<std::int64_t> presentation = video.pts;
    std::sort(presentation.begin(), presentation.end());
    EXPECT_EQ(presentation, Steps(14, 12857));
    const StreamInfo stream = encoder_test::ReadStreams(OutputPath("seven.mp4"))[0];
    EXPECT_EQ(av_rescale_q(stream.duration, stream.timeBase, AVRational{1, 90000}), 14 * 12857);
}

// By the wall clock, the engine's sound is paced by the same clock: the video must end where the sound
// does, as it does at a fixed rate, however long the last frame really was on screen. The test keeps the
// clock: before each present the game's time moves on by one 60 Hz frame and the engine mixes that
// time's sound. A slow present (the first capture builds the converter; a sanitizer slows every frame)
// lets the sound run ahead of the frames: that sound is pushed at once, at the present it ran ahead in,
// or after the last present before the stop. A late present (a busy machine, a queued renderer) comes
// well after its sound was mixed; when that is the last one, its frame starts after the sound's end.
// The B-frames of the encoder put another frame than the one shown last at the end of the file, which
// must not cut the video short.
TEST_F(CodecRecording, WallClockVideoEndsWithItsSound)
{
    constexpr std::uint32_t kPresents = 20;  // the first is not captured
    constexpr int kAfterTheLastPresent = -1;
    constexpr int kAheadBy = 8000;  // 181 ms of sound, as a sanitizer's slowest frame took
    constexpr std::int64_t kFrameNs = 16'666'667;
    constexpr std::int64_t kLateBy = 20'000'000;  // more than a frame after its sound
    const struct {
        const char* slow;
        int present;  // of the recording, counted from 0
        int aheadBy;  // stereo frames
        std::int64_t lateBy;  // ns between the sound's mix and the present
    } cases[] = {{"nothing", 0, 0, 0},
                 {"the first captured frame", 1, kAheadBy, 0},
                 {"a frame in the middle", 10, kAheadBy, 0},
                 {"the last frame", kPresents - 1, kAheadBy, 0},
                 {"the stop", kAfterTheLastPresent, kAheadBy, 0},
                 {"the first captured present, after its sound", 1, 0, kLateBy},
                 {"the last present, after its sound", kPresents - 1, 0, kLateBy}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("slow: ") + c.slow);
        capture_test::TestClock clock;
        capture_test::ClockPacedSound sound(capture);
        int present = 0;
        renderer->SetFrameHook([&](std::uint64_t) {
            const bool slow = present++ == c.present;
            clock.Advance(kFrameNs);
            sound.Push(slow ? c.aheadBy : 0);
            if (slow) clock.Advance(c.lateBy);
        });
        const std::string name = "wallclock" + std::to_string(&c - cases);
        ASSERT_TRUE(capture.Start(OutputPath(name).c_str(), 0, "h264_vulkan", 18));
        Present(kPresents);
        renderer->SetFrameHook(nullptr);
        if (c.present == kAfterTheLastPresent) {
            clock.Advance(kFrameNs);
            sound.Push(c.aheadBy);
        }
        capture.Stop();

        const encoder_test::TrackLengths lengths = encoder_test::ReadTrackLengths(OutputPath(name + ".mp4"));
        EXPECT_GT(lengths.sound, 0);
        // Both are whole ticks of 1/90000 s, and the file's edit list is rounded up to its own clock.
        EXPECT_NEAR(lengths.video, lengths.sound, 1);
        EXPECT_EQ(Probe(name + ".mp4").decodedFrames, int(kPresents - 1));
    }
}

#ifndef _WIN32
// A disk that fills up: the first failed write ends the recording with FFmpeg's reason and the file's
// name, nothing more is written, the file is not reported as recorded, and the next recording is
// unaffected.
TEST_F(CodecRecording, AFullDiskEndsTheRecordingAtTheFirstFailedWrite)
{
    const encoder_test::SmallFileSystem disk(16 * 1024);
    if (!disk.Mounted()) GTEST_SKIP() << "mounting a small file system needs root";
    const std::string path = (disk.Path() / "full.mp4").string();
    ASSERT_TRUE(capture.Start(path.c_str(), 60, "h264_vulkan", 18));
    // The muxer writes 32 KiB at a time: its first write no longer fits.
    for (int presents = 0; internals.recording.load() && presents < 5000; ++presents) Present(1);
    EXPECT_FALSE(internals.recording.load());
    EXPECT_TRUE(capture.LastRecordingFailed());
    EXPECT_EQ(console.Warnings(),
              (std::vector<std::string>{"[Recorder] [MP4] ERROR: av_interleaved_write_frame failed for " + path +
                                            ": No space left on device\n",
                                        "[Recorder] ERROR: Capture failed, stopping recording\n"}));
    Present(2);
    capture.Stop();
    EXPECT_TRUE(capture.LastRecordingFailed()) << "a stop after the failure does not clear it";
    EXPECT_EQ(console.Warnings().size(), 2u) << "nor does it report the failure again";

    ASSERT_TRUE(capture.Start(OutputPath("after").c_str(), 60, "h264_vulkan", 18));
    Present(4);
    capture.Stop();
    EXPECT_FALSE(capture.LastRecordingFailed());
    EXPECT_EQ(Probe("after.mp4").decodedFrames, 3);
}
#endif

}  // namespace
