// The MP4 file of a recording: FFmpeg's MP4 muxer with the video stream of the opened encoder and, when
// FFmpeg can encode AAC, a stereo AAC stream of the engine's sound. Opened right after the video
// encoder, closed after it was flushed; everything runs under captureMutex.
//
// A write that fails (a full disk, a lost drive) ends the file: nothing more is written to it, no
// index is attempted, the recording is stopped by the frame path, and the file is not reported as
// saved (LastRecordingFailed).
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
}

#include "capture/mp4_codec_tag.h"
#include "capture/output_file.h"
#include "capture/vulkan_capture.h"
#include "tier0/dbg.h"

namespace {

constexpr std::int64_t kAudioBitRate = 192000;

std::string ErrorText(int error)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof(text));
    return text;
}

// The muxer for `path`, with its video stream set up from the opened encoder and its file open.
kv::capture::Muxer CreateMuxer(const std::string& path, const AVCodecContext* videoCodec, AVStream*& videoStream)
{
    AVFormatContext* created = nullptr;
    // The file is written under its partial name, which the muxer also reads back to move the index forward.
    const std::string partial = kv::capture::PartialOutputPath(path);
    const AVOutputFormat* format = av_guess_format(nullptr, path.c_str(), nullptr);
    if (avformat_alloc_output_context2(&created, format, nullptr, partial.c_str()) < 0 || !created) {
        ConWarning("[Recorder] [MP4] ERROR: Could not create output context for %s\n", path.c_str());
        return nullptr;
    }
    kv::capture::Muxer muxer(created);
    AVStream* stream = avformat_new_stream(muxer.get(), nullptr);
    if (!stream) {
        ConWarning("[Recorder] [MP4] ERROR: avformat_new_stream failed\n");
        return nullptr;
    }
    if (avcodec_parameters_from_context(stream->codecpar, videoCodec) < 0) {
        ConWarning("[Recorder] [MP4] ERROR: avcodec_parameters_from_context failed\n");
        return nullptr;
    }
    stream->codecpar->codec_tag = kv::capture::Mp4CodecTag(videoCodec->codec_id);
    stream->time_base = videoCodec->time_base;
    stream->avg_frame_rate = videoCodec->framerate;

    if (!(muxer->oformat->flags & AVFMT_NOFILE) && avio_open(&muxer->pb, partial.c_str(), AVIO_FLAG_WRITE) < 0) {
        ConWarning("[Recorder] [MP4] ERROR: Could not open %s\n", path.c_str());
        return nullptr;
    }
    videoStream = stream;
    return muxer;
}

// The AAC encoder for the engine's sound; null when FFmpeg has none or it does not open.
kv::capture::CodecContext OpenAacEncoder(int sampleRate)
{
    const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
    kv::capture::CodecContext codec(aac ? avcodec_alloc_context3(aac) : nullptr);
    if (!codec) return nullptr;
    codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
    codec->sample_rate = sampleRate;
    av_channel_layout_default(&codec->ch_layout, 2);
    codec->bit_rate = kAudioBitRate;
    codec->time_base = AVRational{1, sampleRate};
    codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(codec.get(), aac, nullptr) < 0) return nullptr;
    return codec;
}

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

// The header, with the index moved in front of the media data when the trailer is written, so a player
// can start the file without reading to its end.
bool WriteHeader(AVFormatContext* muxer, const std::string& path)
{
    AVDictionary* options = nullptr;
    av_dict_set(&options, "movflags", "faststart", 0);
    const int result = avformat_write_header(muxer, &options);
    av_dict_free(&options);  // what the muxer did not take
    if (result >= 0) return true;
    ConWarning("[Recorder] [MP4] ERROR: avformat_write_header failed for %s\n", path.c_str());
    return false;
}

// The audio side of a file: its encoder, stream and state, gone together.
void CloseAudioStream(VulkanCapture& capture)
{
    capture.audioEnabled.exchange(false);
    capture.audioCodec.reset();
    capture.audioPacket.reset();
    capture.audioStream = nullptr;
    capture.audioAccumulator.clear();
    capture.audioPts = 0;
}

void CloseMuxer(VulkanCapture& capture)
{
    capture.formatContext.reset();
    capture.videoStream = nullptr;
}

// The AAC stream of the file being opened; without it the recording goes on with video only.
void OpenAudioStream(VulkanCapture& capture)
{
    capture.audioCodec = OpenAacEncoder(capture.audioSampleRate);
    if (capture.audioCodec) capture.audioStream = AddAudioStream(capture.formatContext.get(), capture.audioCodec.get());
    if (capture.audioStream) capture.audioPacket.reset(av_packet_alloc());
    if (!capture.audioPacket) {
        ConWarning("[Recorder] [MP4] WARNING: AAC encoder unavailable, recording without audio\n");
        CloseAudioStream(capture);
        return;
    }
    {
        std::lock_guard lock(capture.audioMutex);
        capture.incomingPcm.clear();
    }
    capture.audioEnabled.exchange(true);
}

}  // namespace

bool VulkanCapture::OpenMp4()
{
    const std::string path = outputPath;
    outputFailed = false;
    formatContext = CreateMuxer(path, videoCodec.get(), videoStream);
    if (!formatContext) {
        videoStream = nullptr;
        return false;
    }
    CloseAudioStream(*this);
    if (audioSampleRate > 0) OpenAudioStream(*this);
    if (!WriteHeader(formatContext.get(), path)) {
        CloseAudioStream(*this);
        CloseMuxer(*this);
        kv::capture::DiscardPartialOutput(path);
        return false;
    }
    return true;
}

bool VulkanCapture::WritePacket(AVPacket* packet)
{
    std::lock_guard lock(muxMutex);
    if (outputFailed) return false;
    const int result = av_interleaved_write_frame(formatContext.get(), packet);
    if (result >= 0) return true;
    // The reason first: the present thread reports the stopped recording as soon as it sees the flag.
    ConWarning("[Recorder] [MP4] ERROR: av_interleaved_write_frame failed for %s: %s\n", outputPath.c_str(),
               ErrorText(result).c_str());
    outputFailed = true;
    return false;
}

void VulkanCapture::CloseMp4()
{
    if (formatContext && audioCodec && audioStream) {
        PumpAudio();
        audioEnabled.exchange(false);
        // What is left is less than one AAC frame: it goes out as one short last frame.
        const int remaining = static_cast<int>(audioAccumulator.size() / 2);
        if (remaining > 0) {
            const kv::capture::Frame frame(
                MakeAudioFrame(audioCodec.get(), audioAccumulator.data(), remaining, audioPts));
            if (frame) EncodeAudio(frame.get());
        }
        EncodeAudio(nullptr);
    }
    CloseAudioStream(*this);
    if (!formatContext) return;

    // After a failed write the file has no complete media data to index; it is only closed.
    if (!outputFailed) {
        const int result = av_write_trailer(formatContext.get());
        if (result < 0) {
            outputFailed = true;
            ConWarning("[Recorder] [MP4] ERROR: av_write_trailer failed for %s: %s\n", outputPath.c_str(),
                       ErrorText(result).c_str());
        }
    }
    const int closed = kv::capture::CloseMuxerFile(formatContext.get());
    if (closed < 0 && !outputFailed) {
        outputFailed = true;
        ConWarning("[Recorder] [MP4] ERROR: closing %s failed: %s\n", outputPath.c_str(), ErrorText(closed).c_str());
    }
    CloseMuxer(*this);
    // Only a complete file takes the recording's name; a failed one leaves an earlier file of that name.
    if (outputFailed)
        kv::capture::DiscardPartialOutput(outputPath);
    else if (!kv::capture::PublishOutput(outputPath))
        outputFailed = true;
}

bool VulkanCapture::LastRecordingFailed()
{
    std::lock_guard lock(captureMutex);
    return outputFailed;
}
