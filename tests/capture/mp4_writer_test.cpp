// The MP4 around the video encoder: the file's layout and timing, the packet fix-ups, the failures
// that must leave nothing open, and the once-per-process error messages. A libx264 encoder stands in
// for the Vulkan one here; the Vulkan path itself is covered with the stand-in encoder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
}

#include "encoder_support/encoder_fixture.h"
#include "encoder_support/ffmpeg_fault_injection.h"
#ifndef _WIN32  // a full disk is made with Linux facilities (see CMakeLists.txt)
#include "encoder_support/full_disk.h"
#endif
#include "encoder_support/mp4_inspection.h"
#include "capture/output_file.h"

namespace encoder_test {
namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 48;

class Mp4WriterTest : public FaultInjectedEncoderTest {
protected:
    void OpenFile(int fps)
    {
        UseSoftwareVideoEncoder(kWidth, kHeight, fps);
        internals.audioSampleRate = 44100;
        ASSERT_TRUE(internals.OpenMp4());
    }

    // Raw video has no place in MP4: the muxer refuses the header.
    void UseRawVideoEncoder()
    {
        const AVCodec* raw = avcodec_find_encoder(AV_CODEC_ID_RAWVIDEO);
        ASSERT_NE(raw, nullptr);
        AVCodecContext* codec = avcodec_alloc_context3(raw);
        codec->width = kWidth;
        codec->height = kHeight;
        codec->pix_fmt = AV_PIX_FMT_NV12;
        codec->time_base = AVRational{1, 90000};
        ASSERT_GE(avcodec_open2(codec, raw, nullptr), 0);
        internals.video.Adopt(kv::capture::CodecContext(codec), internals.fps);
    }

    // An earlier recording of the name the next file is written to.
    void WriteEarlierFile() { std::ofstream(internals.outputPath, std::ios::binary) << kEarlier; }
    std::string FileText(const std::string& path)
    {
        std::ifstream file(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    }
    void ExpectTheEarlierFileAndNoPartialOne()
    {
        EXPECT_EQ(FileText(internals.outputPath), kEarlier);
        EXPECT_FALSE(std::filesystem::exists(kv::capture::PartialOutputPath(internals.outputPath)));
    }
    static constexpr const char* kEarlier = "an earlier recording";

    // The frame path's fixed-rate timing: 90000 / fps per frame (integer division).
    void SubmitFrames(int count, int fps)
    {
        const std::int64_t step = 90000 / fps;
        for (int i = 0; i < count; ++i) SubmitFrame(MakeNv12Frame(kWidth, kHeight, i), step * i, step);
    }
};

TEST_F(Mp4WriterTest, WritesAFaststartMp4WithVideoAtFixedRateAndAacStereo)
{
    OpenFile(60);
    EXPECT_TRUE(internals.sound.Accepting());
    internals.framesToSkip = 0;
    const auto pcm = Tone(7350);
    capture.PushAudio(pcm.data(), 7350);
    SubmitFrames(10, 60);
    internals.CloseEncoder();
    EXPECT_FALSE(internals.mp4.IsOpen());

    EXPECT_TRUE(IndexBeforeMedia(internals.outputPath)) << "the index must come before the media data";

    const auto streams = ReadStreams(internals.outputPath);
    ASSERT_EQ(streams.size(), 2u);
    const StreamInfo& video = streams[0];
    EXPECT_EQ(video.type, AVMEDIA_TYPE_VIDEO);
    EXPECT_EQ(video.codec, AV_CODEC_ID_H264);
    EXPECT_EQ(av_cmp_q(video.timeBase, AVRational{1, 90000}), 0);
    EXPECT_EQ(av_cmp_q(video.averageFrameRate, AVRational{60, 1}), 0);
    EXPECT_EQ(video.pts, (std::vector<std::int64_t>{0, 1500, 3000, 4500, 6000, 7500, 9000, 10500, 12000, 13500}));
    EXPECT_EQ(video.durations, std::vector<std::int64_t>(10, 1500));
    EXPECT_EQ(streams[1].type, AVMEDIA_TYPE_AUDIO);
    EXPECT_EQ(streams[1].codec, AV_CODEC_ID_AAC);
    EXPECT_EQ(streams[1].sampleRate, 44100);
    EXPECT_EQ(streams[1].channels, 2);
    EXPECT_EQ(RecordedAudioSamples(internals.outputPath), 7350);

    const ProbeResult probe = RunFfprobe(internals.outputPath);
    EXPECT_EQ(probe.exitStatus, 0) << probe.output;
    EXPECT_NE(probe.output.find("codec_name=h264"), std::string::npos) << probe.output;
    EXPECT_NE(probe.output.find("nb_read_frames=10"), std::string::npos) << probe.output;
    EXPECT_EQ(probe.output.find("rror"), std::string::npos) << probe.output;
    EXPECT_TRUE(console.Warnings().empty());
}

// An encoder that gives its packets no timing: the muxer still gets a start at 0, a decode time and
// one frame period, in the stream's time base.
TEST_F(Mp4WriterTest, PacketWithoutTimingGetsPtsZeroDtsPtsAndOneFramePeriod)
{
    struct Case {
        int fps;
        std::int64_t duration;  // 1/90000 s
    };
    for (const Case c : {Case{60, 1500}, Case{0, 1500}, Case{7, 12857}}) {
        SCOPED_TRACE(c.fps);
        // mpeg4 passes the frame's (missing) timing straight on to its packet. Its time base cannot be
        // 1/90000, so this also shows the rescaling into the stream's time base.
        const int rate = c.fps > 0 ? c.fps : 60;
        const AVCodec* mpeg4 = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
        AVCodecContext* codec = avcodec_alloc_context3(mpeg4);
        codec->width = kWidth;
        codec->height = kHeight;
        codec->pix_fmt = AV_PIX_FMT_YUV420P;
        codec->time_base = AVRational{1, rate};
        codec->framerate = AVRational{rate, 1};
        codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        ASSERT_GE(avcodec_open2(codec, mpeg4, nullptr), 0);
        internals.fps = c.fps;
        internals.video.Adopt(kv::capture::CodecContext(codec), c.fps);
        internals.outputPath = OutputPath("untimed" + std::to_string(c.fps) + ".mp4");
        ASSERT_TRUE(internals.OpenMp4());

        AVFrame* frame = av_frame_alloc();
        frame->format = AV_PIX_FMT_YUV420P;
        frame->width = kWidth;
        frame->height = kHeight;
        ASSERT_GE(av_frame_get_buffer(frame, 0), 0);
        ASSERT_GE(av_frame_make_writable(frame), 0);
        for (int plane = 0; plane < 3; ++plane)
            std::fill_n(frame->data[plane], frame->linesize[plane] * (plane ? kHeight / 2 : kHeight), 128);
        frame->pts = AV_NOPTS_VALUE;
        frame->duration = 0;
        ASSERT_GE(avcodec_send_frame(codec, frame), 0);
        av_frame_free(&frame);
        EXPECT_EQ(internals.video.DrainPackets(internals.mp4), 1);
        internals.CloseEncoder();

        const auto streams = ReadStreams(internals.outputPath);
        ASSERT_EQ(streams.size(), 1u);
        EXPECT_EQ(streams[0].pts, std::vector<std::int64_t>{0});
        ASSERT_EQ(streams[0].durations.size(), 1u);
        EXPECT_EQ(av_rescale_q(streams[0].durations[0], streams[0].timeBase, AVRational{1, 90000}), c.duration);
    }
}

TEST_F(Mp4WriterTest, UnwritablePathIsReportedAndLeavesNoMuxer)
{
    UseSoftwareVideoEncoder(kWidth, kHeight, 60);
    internals.audioSampleRate = 44100;
    internals.outputPath = OutputPath("missing-folder/clip.mp4");
    EXPECT_FALSE(internals.OpenMp4());
    EXPECT_EQ(console.Warnings(),
              std::vector<std::string>{"[Recorder] [MP4] ERROR: Could not open " + internals.outputPath + "\n"});
    EXPECT_FALSE(internals.mp4.IsOpen());
    EXPECT_FALSE(internals.sound.IsOpen());
    EXPECT_FALSE(internals.sound.Accepting());
}

TEST_F(Mp4WriterTest, RejectedHeaderIsReportedAndUndoesTheAudioPathAndTheFile)
{
    UseRawVideoEncoder();
    internals.audioSampleRate = 44100;

    EXPECT_FALSE(internals.OpenMp4());
    EXPECT_EQ(console.Warnings(),
              std::vector<std::string>{"[Recorder] [MP4] ERROR: avformat_write_header failed for " +
                                       internals.outputPath + "\n"});
    EXPECT_FALSE(internals.mp4.IsOpen());
    EXPECT_FALSE(internals.sound.IsOpen());
    EXPECT_FALSE(internals.sound.Accepting());
}

TEST_F(Mp4WriterTest, CloseEncoderWithNothingOpenStillDropsThePendingFrameAndResetsTiming)
{
    internals.handOver.Keep(MakeNv12Frame(kWidth, kHeight, 0), 0, 1500, -1);
    internals.frameIndex = 5;
    internals.lastPts = 7500;
    internals.firstFrameTaken = true;
    internals.CloseEncoder();
    EXPECT_FALSE(internals.handOver.HasPending());
    EXPECT_EQ(internals.frameIndex, 0);
    EXPECT_EQ(internals.lastPts, -1);
    EXPECT_FALSE(internals.firstFrameTaken);
    EXPECT_FALSE(internals.video.IsOpen());
}

// The gate is process-wide and never re-armed: in this program only this test fires it.
TEST_F(Mp4WriterTest, RejectedFramesAreReportedOnceAndTheRecordingGoesOn)
{
    OpenFile(60);
    FfmpegFaults::failVideoSend = true;
    SubmitFrames(3, 60);
    EXPECT_FALSE(internals.handOver.HasPending());
    EXPECT_EQ(console.Warnings(),
              std::vector<std::string>{
                  "[Recorder] [FFmpeg] ERROR: avcodec_send_frame failed: " + std::to_string(AVERROR(EIO)) + "\n"});

    FfmpegFaults::failVideoSend = false;
    SubmitFrame(MakeNv12Frame(kWidth, kHeight, 3), 4500, 1500);
    internals.CloseEncoder();
    EXPECT_EQ(ReadStreams(OutputPath("clip.mp4"))[0].pts, std::vector<std::int64_t>{4500});
}

// A rejected packet ends the file: the reason and the file are named, nothing more is written, no
// trailer is attempted, and the file is not taken for a recording.
TEST_F(Mp4WriterTest, ARejectedPacketEndsTheFile)
{
    OpenFile(60);
    FfmpegFaults::failPacketWrite = true;
    SubmitFrames(3, 60);
    FfmpegFaults::failPacketWrite = false;
    EXPECT_TRUE(internals.mp4.Failed());
    EXPECT_TRUE(console.Warnings().empty()) << "the reason waits in the muxer for the capture to report it";
    SubmitFrame(MakeNv12Frame(kWidth, kHeight, 3), 4500, 1500);
    internals.CloseEncoder();
    EXPECT_TRUE(capture.LastRecordingFailed());
    char reason[AV_ERROR_MAX_STRING_SIZE];
    av_strerror(AVERROR(EIO), reason, sizeof(reason));
    EXPECT_EQ(console.Warnings(),
              std::vector<std::string>{"[Recorder] [MP4] ERROR: av_interleaved_write_frame failed for " +
                                       internals.outputPath + ": " + reason + "\n"});
    EXPECT_NE(RunFfprobe(internals.outputPath).exitStatus, 0) << "the file has no index";
}

#ifndef _WIN32
// A file small enough to stay in the muxer's buffer meets the full disk only when its index is
// written.
TEST_F(Mp4WriterTest, AFullDiskAtTheTrailerFailsTheFile)
{
    OpenFile(60);
    SubmitFrames(2, 60);
    {
        const FileSizeLimit full(1);
        internals.CloseEncoder();
    }
    EXPECT_TRUE(capture.LastRecordingFailed());
    EXPECT_EQ(console.Warnings(),
              std::vector<std::string>{"[Recorder] [MP4] ERROR: av_write_trailer failed for " + internals.outputPath +
                                       ": File too large\n"});
    EXPECT_FALSE(internals.mp4.IsOpen());

    // The next file starts with a clean slate.
    internals.outputPath = OutputPath("next.mp4");
    OpenFile(60);
    SubmitFrames(2, 60);
    internals.CloseEncoder();
    EXPECT_FALSE(capture.LastRecordingFailed());
    EXPECT_EQ(RunFfprobe(internals.outputPath).exitStatus, 0);
}
#endif

// ---- The recording's name: taken only by a complete file ----

TEST_F(Mp4WriterTest, AFileIsWrittenUnderItsPartialNameAndReplacesAnEarlierOneOnlyWhenComplete)
{
    WriteEarlierFile();
    OpenFile(60);
    SubmitFrames(3, 60);
    EXPECT_EQ(FileText(internals.outputPath), kEarlier) << "untouched while the new one is written";
    EXPECT_TRUE(std::filesystem::exists(kv::capture::PartialOutputPath(internals.outputPath)));
    internals.CloseEncoder();

    EXPECT_FALSE(capture.LastRecordingFailed());
    EXPECT_FALSE(std::filesystem::exists(kv::capture::PartialOutputPath(internals.outputPath)));
    EXPECT_EQ(RunFfprobe(internals.outputPath).exitStatus, 0);
    EXPECT_EQ(ReadStreams(internals.outputPath)[0].pts.size(), 3u);
    EXPECT_TRUE(console.Warnings().empty());
}

TEST_F(Mp4WriterTest, ARejectedPacketLeavesAnEarlierFileOfTheNameAsItWas)
{
    WriteEarlierFile();
    OpenFile(60);
    FfmpegFaults::failPacketWrite = true;
    SubmitFrames(3, 60);
    FfmpegFaults::failPacketWrite = false;
    internals.CloseEncoder();
    EXPECT_TRUE(capture.LastRecordingFailed());
    ExpectTheEarlierFileAndNoPartialOne();
}

TEST_F(Mp4WriterTest, ARejectedHeaderLeavesNoPartialFile)
{
    WriteEarlierFile();
    UseRawVideoEncoder();
    EXPECT_FALSE(internals.OpenMp4());
    ExpectTheEarlierFileAndNoPartialOne();
}

// A name the complete file cannot take (here a folder has it) fails the recording; the file is kept
// under its partial name, and said so.
TEST_F(Mp4WriterTest, ANameThatCannotBeTakenFailsTheRecordingAndKeepsTheFile)
{
    std::filesystem::create_directories(std::filesystem::path(internals.outputPath) / "inside");
    OpenFile(60);
    SubmitFrames(2, 60);
    internals.CloseEncoder();
    EXPECT_TRUE(capture.LastRecordingFailed());
    const std::string partial = kv::capture::PartialOutputPath(internals.outputPath);
    EXPECT_EQ(RunFfprobe(partial).exitStatus, 0);
    const std::vector<std::string> warnings = console.Warnings();
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(warnings[0].starts_with("[Recorder] [MP4] ERROR: could not replace " + internals.outputPath + ": "));
    EXPECT_TRUE(warnings[0].ends_with("; the recording stays in " + partial + "\n"));
}

// FFmpeg's names are UTF-8 on every platform, and may come as "file:" URLs.
TEST_F(Mp4WriterTest, TheNameIsTakenAsFfmpegNamesFiles)
{
    for (const std::string name : {"caf\xc3\xa9.mp4", "file:plain.mp4"}) {
        SCOPED_TRACE(name);
        const bool url = name.starts_with("file:");
        internals.outputPath = url ? "file:" + OutputPath(name.substr(5)) : OutputPath(name);
        OpenFile(60);
        SubmitFrames(2, 60);
        internals.CloseEncoder();
        EXPECT_FALSE(capture.LastRecordingFailed());
        EXPECT_TRUE(std::filesystem::exists(kv::capture::FilePathOf(internals.outputPath)));
        EXPECT_FALSE(
            std::filesystem::exists(kv::capture::FilePathOf(kv::capture::PartialOutputPath(internals.outputPath))));
    }
    EXPECT_TRUE(console.Warnings().empty());
}

#ifndef _WIN32
TEST_F(Mp4WriterTest, AFullDiskAtTheTrailerLeavesAnEarlierFileOfTheNameAsItWas)
{
    WriteEarlierFile();
    OpenFile(60);
    SubmitFrames(2, 60);
    {
        const FileSizeLimit full(1);
        internals.CloseEncoder();
    }
    EXPECT_TRUE(capture.LastRecordingFailed());
    ExpectTheEarlierFileAndNoPartialOne();
}
#endif

}  // namespace
}  // namespace encoder_test
