#include "capture/mp4_writer.h"

#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
}

#include "capture/ffmpeg_log.h"
#include "capture/mp4_codec_tag.h"
#include "capture/output_file.h"

namespace kv::capture {
namespace {

// The audio stream of `muxer` for an opened AAC encoder; null when it cannot be added.
AVStream* AddAudioStream(AVFormatContext* muxer, const AVCodecContext* aac)
{
    AVStream* stream = avformat_new_stream(muxer, nullptr);
    if (!stream) return nullptr;
    // A stream once added stays in the file; without parameters the muxer cannot write it.
    if (avcodec_parameters_from_context(stream->codecpar, aac) < 0) return nullptr;
    stream->time_base = aac->time_base;
    return stream;
}

}  // namespace

CaptureStatus Mp4Muxer::Open(const std::string& path, const AVCodecContext* video, const AVCodecContext* audio)
{
    file_.reset();
    outputPath = path;
    temporaryPath = TemporaryPathFor(path);
    outputFailed = false;
    {
        std::lock_guard lock(muxMutex);
        failure_ = {};
    }
    CaptureStatus opened = OpenFile(path, video, audio);
    // The half-made file is closed by now; it never takes the recording's name.
    if (!opened) DiscardOutput(temporaryPath);
    return opened;
}

CaptureStatus Mp4Muxer::OpenFile(const std::string& path, const AVCodecContext* video, const AVCodecContext* audio)
{
    // The file is written under its temporary name, which the muxer also reads back to move the index
    // forward; the format still follows the real name.
    const AVOutputFormat* format = av_guess_format(nullptr, path.c_str(), nullptr);
    AVFormatContext* created = nullptr;
    const FfmpegCallLog log;
    if (const int result = avformat_alloc_output_context2(&created, format, nullptr, temporaryPath.c_str());
        result < 0 || !created) {
        return CaptureStatus::Failed("[Recorder] [MP4] ERROR: Could not create output context for %s: %s\n",
                                     path.c_str(), log.Reason(result < 0 ? result : AVERROR(ENOMEM)).c_str());
    }
    File file{Muxer(created)};
    file.videoStream = avformat_new_stream(created, nullptr);
    if (!file.videoStream) return CaptureStatus::Failed("[Recorder] [MP4] ERROR: avformat_new_stream failed\n");
    if (avcodec_parameters_from_context(file.videoStream->codecpar, video) < 0)
        return CaptureStatus::Failed("[Recorder] [MP4] ERROR: avcodec_parameters_from_context failed\n");
    file.videoStream->codecpar->codec_tag = Mp4CodecTag(video->codec_id);
    file.videoStream->time_base = video->time_base;
    file.videoStream->avg_frame_rate = video->framerate;

    if (!(created->oformat->flags & AVFMT_NOFILE) &&
        avio_open(&created->pb, temporaryPath.c_str(), AVIO_FLAG_WRITE) < 0)
        return OutputNotOpened(path);
    if (audio) file.audioStream = AddAudioStream(created, audio);

    // The index goes in front of the media data when the trailer is written, so a player can start the
    // file without reading to its end.
    Dictionary options;
    SetEntry(options, "movflags", "faststart");
    // What the muxer does not take stays with `options`.
    const int result = Lend(options, [&](AVDictionary** lent) { return avformat_write_header(created, lent); });
    if (result < 0) {
        return CaptureStatus::Failed("[Recorder] [MP4] ERROR: avformat_write_header failed for %s: %s\n", path.c_str(),
                                     log.Reason(result).c_str());
    }
    file_ = std::move(file);
    return {};
}

AVRational Mp4Muxer::VideoTimeBase() const
{
    return file_ ? file_->videoStream->time_base : AVRational{1, 90000};
}

bool Mp4Muxer::WriteVideo(AVPacket* packet)
{
    if (!file_) return false;
    packet->stream_index = file_->videoStream->index;
    return Write(packet);
}

bool Mp4Muxer::WriteAudio(AVPacket* packet, AVRational from)
{
    if (!file_ || !file_->audioStream) return false;
    av_packet_rescale_ts(packet, from, file_->audioStream->time_base);
    packet->stream_index = file_->audioStream->index;
    return Write(packet);
}

bool Mp4Muxer::Write(AVPacket* packet)
{
    std::lock_guard lock(muxMutex);
    if (outputFailed) return false;
    const FfmpegCallLog log;
    const int result = av_interleaved_write_frame(file_->formatContext.get(), packet);
    if (result >= 0) return true;
    FailCall("av_interleaved_write_frame", log.Reason(result));
    return false;
}

void Mp4Muxer::Fail(CaptureStatus failure)
{
    if (outputFailed || failure.Ok()) return;
    // The reason first: the present thread reports the stopped recording as soon as it sees the flag,
    // and takes the reason with it.
    failure_ = std::move(failure);
    outputFailed = true;
}

void Mp4Muxer::FailCall(const char* call, const std::string& reason)
{
    Fail(CaptureStatus::Failed("[Recorder] [MP4] ERROR: %s failed for %s: %s\n", call, outputPath.c_str(),
                               reason.c_str()));
}

CaptureStatus Mp4Muxer::TakeFailure()
{
    std::lock_guard lock(muxMutex);
    return std::exchange(failure_, CaptureStatus{});
}

CaptureStatus Mp4Muxer::Close()
{
    if (file_) {
        // No encoder thread writes any more; the lock is for failure_.
        std::lock_guard lock(muxMutex);
        AVFormatContext* muxer = file_->formatContext.get();
        // After a failed write the file has no complete media data to index; it is only closed.
        if (!outputFailed) {
            const FfmpegCallLog log;
            const int result = av_write_trailer(muxer);
            if (result < 0) FailCall("av_write_trailer", log.Reason(result));
        }
        const int closed = CloseMuxerFile(muxer);
        if (closed < 0) {
            Fail(CaptureStatus::Failed("[Recorder] [MP4] ERROR: closing %s failed: %s\n", outputPath.c_str(),
                                       FfmpegErrorText(closed).c_str()));
        }
        file_.reset();
        // Only a complete file takes the recording's name; a failed one leaves an earlier file of that name.
        if (outputFailed)
            DiscardOutput(temporaryPath);
        else
            Fail(PublishOutput(temporaryPath, outputPath));
    }
    return TakeFailure();
}

}  // namespace kv::capture
