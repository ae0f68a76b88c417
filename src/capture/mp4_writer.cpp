// The MP4 file of a recording: FFmpeg's MP4 muxer with the video stream of the opened encoder and, when
// FFmpeg can encode AAC, a stereo AAC stream of the engine's sound. Opened right after the video
// encoder, closed after it was flushed; everything runs under captureMutex.
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
}

#include "capture/vulkan_capture.h"
#include "tier0/dbg.h"

namespace {

constexpr std::int64_t kAudioBitRate = 192000;

// Frees what a failed open built of the muxer; the file itself is closed by the caller when open.
void FreeMuxer(AVFormatContext*& formatContext, AVStream*& videoStream)
{
    avformat_free_context(formatContext);
    formatContext = nullptr;
    videoStream = nullptr;
}

}  // namespace

bool VulkanCapture::OpenMp4()
{
    const std::string path = outputPath;

    if (avformat_alloc_output_context2(&formatContext, nullptr, nullptr, path.c_str()) < 0 || !formatContext) {
        ConWarning("[Recorder] [MP4] ERROR: Could not create output context for %s\n", path.c_str());
        formatContext = nullptr;
        return false;
    }
    videoStream = avformat_new_stream(formatContext, nullptr);
    if (!videoStream) {
        ConWarning("[Recorder] [MP4] ERROR: avformat_new_stream failed\n");
        FreeMuxer(formatContext, videoStream);
        return false;
    }
    if (avcodec_parameters_from_context(videoStream->codecpar, videoCodec) < 0) {
        ConWarning("[Recorder] [MP4] ERROR: avcodec_parameters_from_context failed\n");
        FreeMuxer(formatContext, videoStream);
        return false;
    }
    videoStream->time_base = videoCodec->time_base;
    videoStream->avg_frame_rate = videoCodec->framerate;

    if (!(formatContext->oformat->flags & AVFMT_NOFILE) &&
        avio_open(&formatContext->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) {
        ConWarning("[Recorder] [MP4] ERROR: Could not open %s\n", path.c_str());
        FreeMuxer(formatContext, videoStream);
        return false;
    }

    audioStream = nullptr;
    audioPts = 0;
    audioAccumulator.clear();
    if (audioSampleRate > 0) {
        // The first step that fails skips the rest; the file then carries video only.
        const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
        audioCodec = aac ? avcodec_alloc_context3(aac) : nullptr;
        if (audioCodec) {
            audioCodec->sample_fmt = AV_SAMPLE_FMT_FLTP;
            audioCodec->sample_rate = audioSampleRate;
            av_channel_layout_default(&audioCodec->ch_layout, 2);
            audioCodec->bit_rate = kAudioBitRate;
            audioCodec->time_base = AVRational{1, audioSampleRate};
            audioCodec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
            if (avcodec_open2(audioCodec, aac, nullptr) < 0)
                avcodec_free_context(&audioCodec);
            else if (!(audioStream = avformat_new_stream(formatContext, nullptr)))
                avcodec_free_context(&audioCodec);
            else if (avcodec_parameters_from_context(audioStream->codecpar, audioCodec) < 0) {
                avcodec_free_context(&audioCodec);
                audioStream = nullptr;
            } else {
                audioStream->time_base = AVRational{1, audioSampleRate};
                audioPacket = av_packet_alloc();
            }
        }
        if (!audioCodec || !audioStream || !audioPacket) {
            ConWarning("[Recorder] [MP4] WARNING: AAC encoder unavailable, recording without audio\n");
            avcodec_free_context(&audioCodec);
            av_packet_free(&audioPacket);
            audioStream = nullptr;
        } else {
            {
                std::lock_guard lock(audioMutex);
                incomingPcm.clear();
            }
            audioEnabled.exchange(true);
        }
    }

    // faststart: the index is moved in front of the media data when the trailer is written, so a
    // player can start the file without reading to its end.
    AVDictionary* options = nullptr;
    av_dict_set(&options, "movflags", "faststart", 0);
    if (avformat_write_header(formatContext, &options) < 0) {
        ConWarning("[Recorder] [MP4] ERROR: avformat_write_header failed for %s\n", path.c_str());
        av_dict_free(&options);
        audioEnabled.exchange(false);
        avcodec_free_context(&audioCodec);
        av_packet_free(&audioPacket);
        audioStream = nullptr;
        if (formatContext->pb) avio_closep(&formatContext->pb);
        FreeMuxer(formatContext, videoStream);
        return false;
    }
    av_dict_free(&options);
    return true;
}

void VulkanCapture::CloseMp4()
{
    if (formatContext && audioCodec && audioStream) {
        PumpAudio();
        audioEnabled.exchange(false);
        // What is left is less than one AAC frame: it goes out as one short last frame.
        const int remaining = static_cast<int>(audioAccumulator.size() / 2);
        if (remaining > 0) {
            if (AVFrame* frame = MakeAudioFrame(audioCodec, audioAccumulator.data(), remaining, audioPts)) {
                EncodeAudio(frame);
                av_frame_free(&frame);
            }
        }
        EncodeAudio(nullptr);
    }

    audioEnabled.exchange(false);
    avcodec_free_context(&audioCodec);
    av_packet_free(&audioPacket);
    audioStream = nullptr;
    audioAccumulator.clear();
    audioPts = 0;

    if (formatContext) {
        const int result = av_write_trailer(formatContext);
        if (result < 0) ConWarning("[Recorder] [MP4] WARNING: av_write_trailer failed: %d\n", result);
        if (!(formatContext->oformat->flags & AVFMT_NOFILE)) avio_closep(&formatContext->pb);
        FreeMuxer(formatContext, videoStream);
    }
}
