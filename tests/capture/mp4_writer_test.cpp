// The MP4 around the video encoder: the file's layout and timing, the packet fix-ups, the failures
// that must leave nothing open, and the once-per-process error messages. The encoders and the muxer are
// driven as components; the capture's own part (what opening and closing the file does to the rest of
// the recording) goes through the capture. A libx264 encoder stands in for the Vulkan one here; the
// Vulkan path itself is covered with the stand-in encoder.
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
#include "encoder_support/mp4_component_fixture.h"
#include "encoder_support/mp4_inspection.h"
#include "capture/ffmpeg_log.h"
#include "capture/output_check.h"
#include "capture/output_file.h"

namespace encoder_test {
namespace {

// Raw video has no place in MP4: the muxer refuses the header.
kv::capture::CodecContext RawVideoEncoder()
{
    const AVCodec* raw = avcodec_find_encoder(AV_CODEC_ID_RAWVIDEO);
    kv::capture::CodecContext codec(raw ? avcodec_alloc_context3(raw) : nullptr);
    if (!codec) return nullptr;
    codec->width = Mp4ComponentTest::kWidth;
    codec->height = Mp4ComponentTest::kHeight;
    codec->pix_fmt = AV_PIX_FMT_NV12;
    codec->time_base = AVRational{1, 90000};
    if (avcodec_open2(codec.get(), raw, nullptr) < 0) return nullptr;
    return codec;
}

class Mp4WriterTest : public Mp4ComponentTest {
protected:
    std::string Path() const { return OutputPath("clip.mp4"); }

    // An earlier recording of the name the next file is written to.
    void WriteEarlierFile() { std::ofstream(Path(), std::ios::binary) << kEarlier; }
    std::string FileText(const std::string& path)
    {
        std::ifstream file(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    }
    // The temporary files in the recordings' folder.
    std::vector<std::string> PartialFiles() const
    {
        std::vector<std::string> partial;
        for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(Path()).parent_path()))
            if (entry.path().extension() == ".part") partial.push_back(entry.path().string());
        return partial;
    }
    void ExpectTheEarlierFileAndNoPartialOne()
    {
        EXPECT_EQ(FileText(Path()), kEarlier);
        EXPECT_EQ(PartialFiles(), std::vector<std::string>{});
    }
    static constexpr const char* kEarlier = "an earlier recording";
};

TEST_F(Mp4WriterTest, WritesAFaststartMp4WithVideoAtFixedRateAndAacStereo)
{
    OpenFile(Path(), 60);
    const auto pcm = Tone(7350);
    sound.Push(pcm.data(), 7350);
    EncodeFrames(10, 60);
    EXPECT_TRUE(CloseFile().Ok());
    EXPECT_FALSE(mp4.IsOpen());

    EXPECT_TRUE(IndexBeforeMedia(Path())) << "the index must come before the media data";

    const auto streams = ReadStreams(Path());
    ASSERT_EQ(streams.size(), 2u);
    const StreamInfo& videoStream = streams[0];
    EXPECT_EQ(videoStream.type, AVMEDIA_TYPE_VIDEO);
    EXPECT_EQ(videoStream.codec, AV_CODEC_ID_H264);
    EXPECT_EQ(av_cmp_q(videoStream.timeBase, AVRational{1, 90000}), 0);
    EXPECT_EQ(av_cmp_q(videoStream.averageFrameRate, AVRational{60, 1}), 0);
    EXPECT_EQ(videoStream.pts, (std::vector<std::int64_t>{0, 1500, 3000, 4500, 6000, 7500, 9000, 10500, 12000, 13500}));
    EXPECT_EQ(videoStream.durations, std::vector<std::int64_t>(10, 1500));
    EXPECT_EQ(streams[1].type, AVMEDIA_TYPE_AUDIO);
    EXPECT_EQ(streams[1].codec, AV_CODEC_ID_AAC);
    EXPECT_EQ(streams[1].sampleRate, 44100);
    EXPECT_EQ(streams[1].channels, 2);
    EXPECT_EQ(RecordedAudioSamples(Path()), 7350);

    const FileProbe probe = ProbeFile(Path());
    EXPECT_TRUE(probe.opened) << probe.messages;
    EXPECT_EQ(probe.First(AVMEDIA_TYPE_VIDEO).codecName, "h264");
    EXPECT_EQ(probe.First(AVMEDIA_TYPE_VIDEO).decodedFrames, 10);
    EXPECT_EQ(probe.messages, "");
    EXPECT_TRUE(console.Warnings().empty());
}

// The tests' reading of a file says what FFmpeg could not decode: here every byte of the media data is
// spoiled, while the index still describes it.
TEST_F(Mp4WriterTest, TheProbeOfAFileReportsWhatCannotBeDecoded)
{
    OpenFile(Path(), 60);
    EncodeFrames(10, 60);
    ASSERT_TRUE(CloseFile().Ok());
    ASSERT_TRUE(ProbeFile(Path()).messages.empty());

    std::string bytes = FileText(Path());
    const std::size_t mdat = bytes.find("mdat");
    ASSERT_NE(mdat, std::string::npos);
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(mdat + 4), bytes.end(), '\xff');
    std::ofstream(Path(), std::ios::binary | std::ios::trunc) << bytes;

    const FileProbe probe = ProbeFile(Path());
    EXPECT_TRUE(probe.opened) << "the index is whole";
    EXPECT_NE(probe.messages, "");
    EXPECT_LT(probe.First(AVMEDIA_TYPE_VIDEO).decodedFrames, 10);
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
        video.Adopt(kv::capture::CodecContext(codec), c.fps);
        const std::string path = OutputPath("untimed" + std::to_string(c.fps) + ".mp4");
        ASSERT_TRUE(mp4.Open(path, video.Codec(), nullptr).Ok());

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
        EXPECT_EQ(video.DrainPackets(mp4), 1);
        EXPECT_TRUE(CloseFile().Ok());

        const auto streams = ReadStreams(path);
        ASSERT_EQ(streams.size(), 1u);
        EXPECT_EQ(streams[0].pts, std::vector<std::int64_t>{0});
        ASSERT_EQ(streams[0].durations.size(), 1u);
        EXPECT_EQ(av_rescale_q(streams[0].durations[0], streams[0].timeBase, AVRational{1, 90000}), c.duration);
    }
}

// ---- The capture's part: a file that does not open undoes the sound path ----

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
    kv::capture::CodecContext raw = RawVideoEncoder();
    ASSERT_NE(raw, nullptr);
    internals.video.Adopt(std::move(raw), internals.fps);
    internals.audioSampleRate = 44100;

    EXPECT_FALSE(internals.OpenMp4());
    EXPECT_EQ(console.Warnings(), std::vector<std::string>{RawVideoHeaderFailure(internals.outputPath)});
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

// ---- Failures of the encoder and the file ----

// The gate is process-wide and never re-armed: in this program only this test fires it.
TEST_F(Mp4WriterTest, RejectedFramesAreReportedOnceAndTheRecordingGoesOn)
{
    OpenFile(Path(), 60);
    FfmpegFaults::failVideoSend = true;
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(EncodeFrame(i, 1500 * i, 1500).Report()) << i;
    // The error code, its text, and the encoder's own words from FFmpeg's log.
    EXPECT_EQ(console.Warnings(),
              std::vector<std::string>{
                  "[Recorder] [FFmpeg] ERROR: avcodec_send_frame failed (" + std::to_string(AVERROR(EIO)) +
                  "): " + kv::capture::FfmpegErrorText(AVERROR(EIO)) + " (" + FfmpegFaults::kSendRefusal + ")\n"});

    FfmpegFaults::failVideoSend = false;
    EXPECT_TRUE(EncodeFrame(3, 4500, 1500).Ok());
    EXPECT_TRUE(CloseFile().Ok());
    EXPECT_EQ(ReadStreams(Path())[0].pts, std::vector<std::int64_t>{4500});
}

// A rejected packet ends the file: the reason and the file are named, nothing more is written, no
// trailer is attempted, and the file is not taken for a recording.
TEST_F(Mp4WriterTest, ARejectedPacketEndsTheFile)
{
    OpenFile(Path(), 60);
    FfmpegFaults::failPacketWrite = true;
    EncodeFrames(3, 60);
    FfmpegFaults::failPacketWrite = false;
    EXPECT_TRUE(mp4.Failed());
    EXPECT_TRUE(EncodeFrame(3, 4500, 1500).Ok()) << "the encoder goes on; the file takes nothing more";
    const kv::capture::CaptureStatus closed = CloseFile();
    EXPECT_TRUE(mp4.Failed());
    char reason[AV_ERROR_MAX_STRING_SIZE];
    av_strerror(AVERROR(EIO), reason, sizeof(reason));
    EXPECT_FALSE(closed.Ok());
    EXPECT_EQ(closed.Text(),
              "[Recorder] [MP4] ERROR: av_interleaved_write_frame failed for " + Path() + ": " + reason + "\n");
    EXPECT_TRUE(console.Warnings().empty()) << "the reason waits in the muxer for the capture to report it";
    EXPECT_FALSE(ProbeFile(Path()).opened) << "the file has no index";
}

// The failure is handed out once: whoever takes it reports it, and Close then has nothing to add.
TEST_F(Mp4WriterTest, AFailureTakenFromTheMuxerIsNotHandedOutAgainByClose)
{
    OpenFile(Path(), 60);
    FfmpegFaults::failPacketWrite = true;
    EncodeFrames(3, 60);
    FfmpegFaults::failPacketWrite = false;
    const kv::capture::CaptureStatus taken = mp4.TakeFailure();
    EXPECT_TRUE(taken.Text().starts_with("[Recorder] [MP4] ERROR: av_interleaved_write_frame failed for " + Path()));
    EXPECT_TRUE(mp4.TakeFailure().Ok());
    EXPECT_TRUE(CloseFile().Ok());
    EXPECT_TRUE(mp4.Failed()) << "still not a saved recording";
}

#ifndef _WIN32
// A file small enough to stay in the muxer's buffer meets the full disk only when its index is
// written.
TEST_F(Mp4WriterTest, AFullDiskAtTheTrailerFailsTheFile)
{
    OpenFile(Path(), 60);
    EncodeFrames(2, 60);
    kv::capture::CaptureStatus closed;
    {
        const FileSizeLimit full(1);
        closed = CloseFile();
    }
    EXPECT_TRUE(mp4.Failed());
    EXPECT_EQ(closed.Text(), "[Recorder] [MP4] ERROR: av_write_trailer failed for " + Path() + ": File too large\n");
    EXPECT_FALSE(mp4.IsOpen());

    // The next file starts with a clean slate.
    const std::string next = OutputPath("next.mp4");
    OpenFile(next, 60);
    EncodeFrames(2, 60);
    EXPECT_TRUE(CloseFile().Ok());
    EXPECT_FALSE(mp4.Failed());
    EXPECT_TRUE(ProbeFile(next).opened);
}
#endif

// ---- The recording's name: taken only by a complete file ----

TEST_F(Mp4WriterTest, AFileIsWrittenUnderItsPartialNameAndReplacesAnEarlierOneOnlyWhenComplete)
{
    WriteEarlierFile();
    OpenFile(Path(), 60);
    EncodeFrames(3, 60);
    EXPECT_EQ(FileText(Path()), kEarlier) << "untouched while the new one is written";
    EXPECT_EQ(PartialFiles(), std::vector<std::string>{mp4.TemporaryPath()});
    EXPECT_TRUE(CloseFile().Ok());

    EXPECT_FALSE(mp4.Failed());
    EXPECT_EQ(PartialFiles(), std::vector<std::string>{});
    EXPECT_TRUE(ProbeFile(Path()).opened);
    EXPECT_EQ(ReadStreams(Path())[0].pts.size(), 3u);
    EXPECT_TRUE(console.Warnings().empty());
}

TEST_F(Mp4WriterTest, ARejectedPacketLeavesAnEarlierFileOfTheNameAsItWas)
{
    WriteEarlierFile();
    OpenFile(Path(), 60);
    FfmpegFaults::failPacketWrite = true;
    EncodeFrames(3, 60);
    FfmpegFaults::failPacketWrite = false;
    EXPECT_FALSE(CloseFile().Ok());
    EXPECT_TRUE(mp4.Failed());
    ExpectTheEarlierFileAndNoPartialOne();
}

TEST_F(Mp4WriterTest, ARejectedHeaderLeavesNoPartialFile)
{
    WriteEarlierFile();
    const kv::capture::CodecContext raw = RawVideoEncoder();
    ASSERT_NE(raw, nullptr);
    const kv::capture::CaptureStatus opened = mp4.Open(Path(), raw.get(), nullptr);
    EXPECT_EQ(opened.Text(), RawVideoHeaderFailure(Path()));
    EXPECT_FALSE(mp4.IsOpen());
    ExpectTheEarlierFileAndNoPartialOne();
}

// A name the complete file cannot take (here a folder has it) fails the recording; the file is kept
// under its partial name, and said so.
TEST_F(Mp4WriterTest, ANameThatCannotBeTakenFailsTheRecordingAndKeepsTheFile)
{
    std::filesystem::create_directories(std::filesystem::path(Path()) / "inside");
    OpenFile(Path(), 60);
    EncodeFrames(2, 60);
    const kv::capture::CaptureStatus closed = CloseFile();
    EXPECT_TRUE(mp4.Failed());
    const std::string partial = mp4.TemporaryPath();
    EXPECT_TRUE(ProbeFile(partial).opened);
    EXPECT_FALSE(closed.Ok());
    EXPECT_TRUE(closed.Text().starts_with("[Recorder] [MP4] ERROR: could not replace " + Path() + ": "));
    EXPECT_TRUE(closed.Text().ends_with("; the recording stays in " + partial + "\n"));
    EXPECT_TRUE(console.Warnings().empty());
}

// A recording kept under its temporary name is the player's to rescue: no later recording of the same
// name, nor the check made before one, may touch it, also when that recording fails.
TEST_F(Mp4WriterTest, AKeptRecordingSurvivesTheNextRecordingsOfItsName)
{
    const std::filesystem::path taken = std::filesystem::path(Path()) / "inside";
    std::filesystem::create_directories(taken);
    OpenFile(Path(), 60);
    EncodeFrames(2, 60);
    EXPECT_FALSE(CloseFile().Ok());
    const std::string kept = mp4.TemporaryPath();
    std::filesystem::remove_all(std::filesystem::path(Path()));

    EXPECT_TRUE(kv::capture::CanCreateOutput(Path().c_str()));
    OpenFile(Path(), 60);
    EXPECT_NE(mp4.TemporaryPath(), kept);
    FfmpegFaults::failPacketWrite = true;
    EncodeFrames(2, 60);
    FfmpegFaults::failPacketWrite = false;
    EXPECT_FALSE(CloseFile().Ok());

    EXPECT_EQ(PartialFiles(), std::vector<std::string>{kept});
    EXPECT_TRUE(ProbeFile(kept).opened);
    EXPECT_EQ(ReadStreams(kept)[0].pts.size(), 2u);
}

// Each temporary name is new: the file's own name, this process's id and a number, skipping names
// already taken.
TEST_F(Mp4WriterTest, TemporaryNamesAreNeverGivenTwice)
{
    const std::string first = kv::capture::TemporaryPathFor(Path());
    std::ofstream(first) << "taken";
    const std::string second = kv::capture::TemporaryPathFor(Path());
    EXPECT_NE(first, second);
    for (const std::string& name : {first, second}) {
        EXPECT_TRUE(name.starts_with(Path() + ".")) << name;
        EXPECT_TRUE(name.ends_with(".part")) << name;
        EXPECT_LE(name.size() - Path().size(), kv::capture::kLongestTemporarySuffix) << name;
    }
}

// A name that is not UTF-8 text names no file: nothing is renamed or removed, and nothing throws (the
// C++ library on Windows would, converting it to UTF-16).
TEST_F(Mp4WriterTest, ANameThatIsNotUtf8NamesNoFile)
{
    for (const char* name : {"clip\xff.mp4", "clip\xc0\xaf.mp4", "clip\xed\xa0\x80.mp4", "clip\xc3"}) {
        SCOPED_TRACE(name);
        // Joined as bytes: a path object would convert the name on Windows.
        const std::string url = Path() + "." + name;
        EXPECT_FALSE(kv::capture::IsUtf8(url));
        EXPECT_FALSE(kv::capture::FilePathOf(url).has_value());
        EXPECT_NO_THROW(kv::capture::DiscardOutput(url));
        const kv::capture::CaptureStatus published = kv::capture::PublishOutput(url, Path());
        EXPECT_FALSE(published.Ok());
        EXPECT_TRUE(published.Text().starts_with("[Recorder] [MP4] ERROR: could not replace " + Path() + ": "));
    }
    EXPECT_TRUE(kv::capture::IsUtf8("caf\xc3\xa9 \xf0\x9f\x8e\xa5 \xe2\x82\xac"));
}

// FFmpeg's names are UTF-8 on every platform, and may come as "file:" URLs.
TEST_F(Mp4WriterTest, TheNameIsTakenAsFfmpegNamesFiles)
{
    for (const std::string name : {"caf\xc3\xa9.mp4", "file:plain.mp4"}) {
        SCOPED_TRACE(name);
        const bool url = name.starts_with("file:");
        const std::string path = url ? "file:" + OutputPath(name.substr(5)) : OutputPath(name);
        OpenFile(path, 60);
        EncodeFrames(2, 60);
        EXPECT_TRUE(CloseFile().Ok());
        EXPECT_FALSE(mp4.Failed());
        EXPECT_TRUE(std::filesystem::exists(kv::capture::FilePathOf(path).value()));
        EXPECT_FALSE(std::filesystem::exists(kv::capture::FilePathOf(mp4.TemporaryPath()).value()));
    }
    EXPECT_TRUE(console.Warnings().empty());
}

#ifndef _WIN32
TEST_F(Mp4WriterTest, AFullDiskAtTheTrailerLeavesAnEarlierFileOfTheNameAsItWas)
{
    WriteEarlierFile();
    OpenFile(Path(), 60);
    EncodeFrames(2, 60);
    {
        const FileSizeLimit full(1);
        EXPECT_FALSE(CloseFile().Ok());
    }
    EXPECT_TRUE(mp4.Failed());
    ExpectTheEarlierFileAndNoPartialOne();
}
#endif

}  // namespace
}  // namespace encoder_test
