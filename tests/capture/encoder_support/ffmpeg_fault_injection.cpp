/*
 * Replaces four FFmpeg calls through the linker's --wrap. Each __wrap_ function reads or records
 * FfmpegFaults' static atomics, then either calls its __real_ counterpart or returns a failure
 * instead. Video encoder opens record qp, rc_mode, the result and a call count. Sending frames to
 * a video encoder and writing packets can be made to fail with AVERROR(EIO), and the AAC encoder
 * can be hidden from lookup.
 */
#include "ffmpeg_fault_injection.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

using encoder_test::FfmpegFaults;

namespace {

bool IsVideoEncoder(const AVCodecContext* codec, const AVCodec* encoder)
{
    return codec && encoder && encoder->type == AVMEDIA_TYPE_VIDEO && av_codec_is_encoder(encoder);
}

std::int64_t PrivateOption(const AVCodecContext* codec, const char* name)
{
    std::int64_t value = 0;
    // No private data, or no option of that name, gives kNotRead, so that 0 stays a real value.
    if (!codec->priv_data || av_opt_get_int(codec->priv_data, name, 0, &value) < 0) return FfmpegFaults::kNotRead;
    return value;
}

}  // namespace

extern "C" {

const AVCodec* __real_avcodec_find_encoder(AVCodecID id);
int __real_avcodec_open2(AVCodecContext* codec, const AVCodec* encoder, AVDictionary** options);
int __real_avcodec_send_frame(AVCodecContext* codec, const AVFrame* frame);
int __real_av_interleaved_write_frame(AVFormatContext* format, AVPacket* packet);

const AVCodec* __wrap_avcodec_find_encoder(AVCodecID id)
{
    if (id == AV_CODEC_ID_AAC && FfmpegFaults::hideAacEncoder) return nullptr;
    return __real_avcodec_find_encoder(id);
}

int __wrap_avcodec_open2(AVCodecContext* codec, const AVCodec* encoder, AVDictionary** options)
{
    // A failed open forgets the context's codec: decide before.
    const bool video = IsVideoEncoder(codec, encoder ? encoder : codec->codec);
    if (video) {
        FfmpegFaults::lastVideoQp = PrivateOption(codec, "qp");
        FfmpegFaults::lastVideoRcMode = PrivateOption(codec, "rc_mode");
    }
    const int result = __real_avcodec_open2(codec, encoder, options);
    if (video) {
        FfmpegFaults::lastVideoOpenResult = result;
        ++FfmpegFaults::videoOpenCalls;
    }
    return result;
}

int __wrap_avcodec_send_frame(AVCodecContext* codec, const AVFrame* frame)
{
    // A null frame is a flush and always goes through, even while failVideoSend is set.
    if (frame && FfmpegFaults::failVideoSend && IsVideoEncoder(codec, codec->codec)) {
        // As an encoder does, it says why in FFmpeg's log.
        av_log(codec, AV_LOG_ERROR, "%s\n", FfmpegFaults::kSendRefusal);
        return AVERROR(EIO);
    }
    return __real_avcodec_send_frame(codec, frame);
}

int __wrap_av_interleaved_write_frame(AVFormatContext* format, AVPacket* packet)
{
    // The packet is not written, and ownership stays with the caller as on any failed write.
    if (FfmpegFaults::failPacketWrite) return AVERROR(EIO);
    return __real_av_interleaved_write_frame(format, packet);
}

}  // extern "C"
