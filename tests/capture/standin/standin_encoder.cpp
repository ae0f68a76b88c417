// Test builds only: stands in for FFmpeg's Vulkan video encoders on a machine whose GPU has no video
// encode queue. The product's calls stay exactly as they are; the linker routes them here
// (-Wl,--wrap=...). The encoder context the product made keeps its Vulkan codec, options and frames
// pool; a software context (libx264, libx265, libaom) takes over the encoding with the Vulkan
// encoder's defaults and the settings the Vulkan encoder would read from that context (its private
// options, not fields it ignores), fed with each frame downloaded from the Vulkan frame it was given.
// A context that lacks an option the real encoder reads does not open. Contexts of any other codec go
// straight to FFmpeg.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/hwcontext.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

#include "standin/standin_encoder.h"

extern "C" {
int __real_avcodec_open2(AVCodecContext* ctx, const AVCodec* codec, AVDictionary** options);
int __real_avcodec_send_frame(AVCodecContext* ctx, const AVFrame* frame);
int __real_avcodec_receive_packet(AVCodecContext* ctx, AVPacket* packet);
void __real_avcodec_free_context(AVCodecContext** ctx);
}

namespace {

// The product's encoder context -> the software context that does its work.
class ShadowRegistry {
public:
    void Add(const AVCodecContext* product, AVCodecContext* shadow)
    {
        std::lock_guard lock(mutex_);
        shadows_[product] = shadow;
    }
    AVCodecContext* Find(const AVCodecContext* product)
    {
        std::lock_guard lock(mutex_);
        auto it = shadows_.find(product);
        return it == shadows_.end() ? nullptr : it->second;
    }
    AVCodecContext* Take(const AVCodecContext* product)
    {
        std::lock_guard lock(mutex_);
        auto it = shadows_.find(product);
        if (it == shadows_.end()) return nullptr;
        AVCodecContext* shadow = it->second;
        shadows_.erase(it);
        return shadow;
    }

private:
    std::mutex mutex_;
    std::map<const AVCodecContext*, AVCodecContext*> shadows_;
};

ShadowRegistry& Shadows()
{
    static ShadowRegistry registry;
    return registry;
}

std::mutex g_lastRateMutex;
standin::RateControl g_lastRate;

bool IsVulkanEncoder(const AVCodec* codec)
{
    if (!codec || !av_codec_is_encoder(codec)) return false;
    for (int i = 0;; ++i) {
        const AVCodecHWConfig* config = avcodec_get_hw_config(codec, i);
        if (!config) return false;
        if (config->device_type == AV_HWDEVICE_TYPE_VULKAN) return true;
    }
}

// The defaults of FFmpeg's Vulkan encoders that shape the stream, as their sources set them: two
// B-frames between references without a pyramid ("bf" 2), so packets leave in decode order, not
// presentation order; the GOP the product asks for as the IDR period; the highest 8-bit 4:2:0 profile.
struct VulkanEncoderDefaults {
    int maxBFrames = 2;
    float pQpToB = 1.0f;  // B-frame QP = P-frame QP x this (b_qfactor)
};

// The rate control a Vulkan encoder settles on when it opens, read from where it reads it: its private
// options "qp" and "rc_mode", then the context's global_quality and bit_rate (FFmpeg's vulkan_encode.c,
// init_rc). Its private "qp" counts as given when it is not 0; H.264 takes its constant QP from what
// init_rc derived, HEVC and AV1 from the private "qp" itself, clipped to the device's range (here the
// codec's own, so -1, "not set", becomes 0).
using standin::RateControl;

constexpr std::int64_t kRcModeConstantQp = 1;  // VK_VIDEO_ENCODE_RATE_CONTROL_MODE_DISABLED_BIT_KHR
constexpr std::int64_t kRcModeAuto = 0xFFFFFFFF;  // FF_VK_RC_MODE_AUTO

// Fails with AVERROR_OPTION_NOT_FOUND when the encoder's context lacks an option the real encoder reads.
int ReadRateControl(const AVCodecContext& product, RateControl* rate)
{
    std::int64_t qp = 0;
    std::int64_t mode = 0;
    if (!product.priv_data || av_opt_get_int(product.priv_data, "qp", 0, &qp) < 0 ||
        av_opt_get_int(product.priv_data, "rc_mode", 0, &mode) < 0)
        return AVERROR_OPTION_NOT_FOUND;
    mode &= 0xFFFFFFFF;  // an enum: read back as a signed int
    const int quality = product.global_quality > 0 && (product.flags & AV_CODEC_FLAG_QSCALE)
        ? product.global_quality / FF_QP2LAMBDA
        : product.global_quality;
    int derived = 0;  // the encoder's context starts zeroed
    if (qp != 0)
        derived = static_cast<int>(qp);
    else if (product.global_quality > 0)
        derived = quality;
    if (mode == kRcModeAuto) {
        if (derived >= 0) {
            mode = kRcModeConstantQp;
        } else if (product.global_quality > 0) {
            derived = quality;
            mode = kRcModeConstantQp;
        } else if (product.bit_rate == 0) {
            derived = 18;
            mode = kRcModeConstantQp;
        }
    } else if (mode != kRcModeConstantQp && product.bit_rate == 0) {
        return AVERROR(EINVAL);  // "No bitrate specified!"
    }
    rate->constantQp = mode == kRcModeConstantQp;
    const int maxQp = product.codec_id == AV_CODEC_ID_AV1 ? 255 : 51;
    rate->qp = std::clamp(product.codec_id == AV_CODEC_ID_H264 ? derived : static_cast<int>(qp), 0, maxQp);
    rate->bitRate = product.bit_rate;
    return 0;
}

// A software encoder that does a Vulkan encoder's work here, set up as that encoder would be.
struct SoftwareTwin {
    AVCodecID codec;
    const char* encoder;
    AVPixelFormat input;  // NV12 where the software encoder takes it, else planar 4:2:0
    VulkanEncoderDefaults defaults;
    void (*configure)(const RateControl& rate, const VulkanEncoderDefaults& defaults, AVCodecContext& shadow,
                      AVDictionary** options);
};

void ConfigureX264(const RateControl& rate, const VulkanEncoderDefaults& defaults, AVCodecContext& shadow,
                   AVDictionary** options)
{
    shadow.profile = AV_PROFILE_H264_HIGH;
    shadow.i_quant_factor = 1.0f;
    shadow.b_quant_factor = defaults.pQpToB;
    av_dict_set(options, "preset", "ultrafast", 0);
    if (rate.constantQp)
        av_dict_set_int(options, "qp", rate.qp, 0);
    else
        shadow.bit_rate = rate.bitRate;
    av_dict_set(options, "b-pyramid", "none", 0);
    av_dict_set(options, "x264-params", "scenecut=0:open-gop=0:cabac=1:8x8dct=1", 0);
}

void ConfigureX265(const RateControl& rate, const VulkanEncoderDefaults& defaults, AVCodecContext& shadow,
                   AVDictionary** options)
{
    shadow.profile = AV_PROFILE_HEVC_MAIN;
    char params[160];
    std::snprintf(params, sizeof(params),
                  "log-level=error:b-pyramid=0:b-adapt=0:scenecut=0:open-gop=0:ipratio=1:pbratio=%.2f",
                  static_cast<double>(defaults.pQpToB));
    av_dict_set(options, "preset", "ultrafast", 0);
    if (rate.constantQp)
        av_dict_set_int(options, "qp", rate.qp, 0);
    else
        shadow.bit_rate = rate.bitRate;
    av_dict_set(options, "x265-params", params, 0);
}

// The AV1 encoder's constant quantiser is a q index, 0..255; libaom's constant-quality level is the
// same scale divided by 4. AV1 reorders inside the bitstream (hidden frames), so its packets keep
// presentation order in the file either way.
void ConfigureAom(const RateControl& rate, const VulkanEncoderDefaults&, AVCodecContext& shadow, AVDictionary** options)
{
    shadow.profile = AV_PROFILE_AV1_MAIN;
    shadow.bit_rate = rate.constantQp ? 0 : rate.bitRate;
    if (rate.constantQp) av_dict_set_int(options, "crf", std::min(63, (rate.qp + 2) / 4), 0);
    av_dict_set(options, "usage", "realtime", 0);
    av_dict_set_int(options, "cpu-used", 8, 0);
}

constexpr SoftwareTwin kTwins[] = {
    {AV_CODEC_ID_H264, "libx264", AV_PIX_FMT_NV12, {2, 1.0f}, ConfigureX264},
    {AV_CODEC_ID_HEVC, "libx265", AV_PIX_FMT_YUV420P, {2, 1.2f}, ConfigureX265},
    {AV_CODEC_ID_AV1, "libaom-av1", AV_PIX_FMT_YUV420P, {2, 1.0f}, ConfigureAom},
};

const SoftwareTwin* FindTwin(AVCodecID codec)
{
    for (const SoftwareTwin& twin : kTwins)
        if (twin.codec == codec) return &twin;
    return nullptr;
}

// The settings the product gave its Vulkan encoder, carried over to the software twin.
AVCodecContext* OpenSoftwareEncoder(const AVCodecContext* product, const SoftwareTwin& twin, int* result)
{
    const AVCodec* software = avcodec_find_encoder_by_name(twin.encoder);
    if (!software) {
        *result = AVERROR_ENCODER_NOT_FOUND;
        return nullptr;
    }
    AVCodecContext* shadow = avcodec_alloc_context3(software);
    if (!shadow) {
        *result = AVERROR(ENOMEM);
        return nullptr;
    }
    const auto* frames = reinterpret_cast<const AVHWFramesContext*>(product->hw_frames_ctx->data);
    shadow->width = product->width;
    shadow->height = product->height;
    if (frames->sw_format != AV_PIX_FMT_NV12) {
        __real_avcodec_free_context(&shadow);
        *result = AVERROR(EINVAL);
        return nullptr;
    }
    shadow->pix_fmt = twin.input;
    shadow->time_base = product->time_base;
    shadow->framerate = product->framerate;
    shadow->gop_size = product->gop_size;
    shadow->keyint_min = product->gop_size;
    shadow->max_b_frames = twin.defaults.maxBFrames;
    shadow->flags = product->flags;
    shadow->color_range = product->color_range;
    shadow->colorspace = product->colorspace;
    shadow->color_primaries = product->color_primaries;
    shadow->color_trc = product->color_trc;
    shadow->chroma_sample_location = product->chroma_sample_location;
    shadow->thread_count = 1;

    RateControl rate;
    *result = ReadRateControl(*product, &rate);
    if (*result >= 0) {
        std::lock_guard lock(g_lastRateMutex);
        g_lastRate = rate;
    }
    if (*result < 0) {
        __real_avcodec_free_context(&shadow);
        return nullptr;
    }
    AVDictionary* options = nullptr;
    twin.configure(rate, twin.defaults, *shadow, &options);
    *result = __real_avcodec_open2(shadow, software, &options);
    av_dict_free(&options);
    if (*result < 0) {
        __real_avcodec_free_context(&shadow);
        return nullptr;
    }
    return shadow;
}

// What an opened encoder leaves in its context for the muxer: the stream headers and the profile.
int PublishStreamParameters(AVCodecContext* product, const AVCodecContext* shadow)
{
    av_freep(&product->extradata);
    product->extradata_size = 0;
    if (shadow->extradata_size > 0) {
        product->extradata = static_cast<uint8_t*>(
            av_mallocz(static_cast<size_t>(shadow->extradata_size) + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!product->extradata) return AVERROR(ENOMEM);
        std::memcpy(product->extradata, shadow->extradata, static_cast<size_t>(shadow->extradata_size));
        product->extradata_size = shadow->extradata_size;
    }
    product->profile = shadow->profile;
    product->level = shadow->level;
    product->has_b_frames = shadow->has_b_frames;
    return 0;
}

// NV12 in place to planar 4:2:0 (the same samples, chroma de-interleaved), properties kept.
int ToPlanar(AVFrame* frame)
{
    AVFrame* planar = av_frame_alloc();
    if (!planar) return AVERROR(ENOMEM);
    planar->format = AV_PIX_FMT_YUV420P;
    planar->width = frame->width;
    planar->height = frame->height;
    int result = av_frame_get_buffer(planar, 0);
    if (result >= 0) result = av_frame_copy_props(planar, frame);
    if (result < 0) {
        av_frame_free(&planar);
        return result;
    }
    for (int y = 0; y < frame->height; ++y)
        std::memcpy(planar->data[0] + y * planar->linesize[0], frame->data[0] + y * frame->linesize[0],
                    static_cast<std::size_t>(frame->width));
    for (int y = 0; y < (frame->height + 1) / 2; ++y) {
        const std::uint8_t* uv = frame->data[1] + y * frame->linesize[1];
        for (int x = 0; x < (frame->width + 1) / 2; ++x) {
            planar->data[1][y * planar->linesize[1] + x] = uv[2 * x];
            planar->data[2][y * planar->linesize[2] + x] = uv[2 * x + 1];
        }
    }
    av_frame_unref(frame);
    av_frame_move_ref(frame, planar);
    av_frame_free(&planar);
    return 0;
}

}  // namespace

standin::RateControl standin::LastOpenedRateControl()
{
    std::lock_guard lock(g_lastRateMutex);
    return g_lastRate;
}

extern "C" {

int __wrap_avcodec_open2(AVCodecContext* ctx, const AVCodec* codec, AVDictionary** options)
{
    const AVCodec* target = codec ? codec : (ctx ? ctx->codec : nullptr);
    const SoftwareTwin* twin = IsVulkanEncoder(target) ? FindTwin(target->id) : nullptr;
    if (!twin) return __real_avcodec_open2(ctx, codec, options);
    if (!ctx->hw_frames_ctx || ctx->pix_fmt != AV_PIX_FMT_VULKAN || Shadows().Find(ctx)) return AVERROR(EINVAL);
    // The options given to the open go where the real open puts them, into the encoder's own options.
    // One the real encoder does not have would be left unused there; here it fails the open.
    if (options && *options) {
        AVDictionary* unused = nullptr;
        av_dict_copy(&unused, *options, 0);
        const int applied = av_opt_set_dict(ctx->priv_data, &unused);
        const bool allTaken = av_dict_count(unused) == 0;
        av_dict_free(&unused);
        if (applied < 0) return applied;
        if (!allTaken) return AVERROR_OPTION_NOT_FOUND;
        av_dict_free(options);
    }

    int result = 0;
    AVCodecContext* shadow = OpenSoftwareEncoder(ctx, *twin, &result);
    if (!shadow) return result;
    result = PublishStreamParameters(ctx, shadow);
    if (result < 0) {
        __real_avcodec_free_context(&shadow);
        return result;
    }
    Shadows().Add(ctx, shadow);
    return 0;
}

int __wrap_avcodec_send_frame(AVCodecContext* ctx, const AVFrame* frame)
{
    AVCodecContext* shadow = Shadows().Find(ctx);
    if (!shadow) return __real_avcodec_send_frame(ctx, frame);
    if (!frame) return __real_avcodec_send_frame(shadow, nullptr);
    if (frame->format != AV_PIX_FMT_VULKAN) return AVERROR(EINVAL);

    AVFrame* download = av_frame_alloc();
    if (!download) return AVERROR(ENOMEM);
    int result = av_hwframe_transfer_data(download, frame, 0);
    if (result >= 0) result = av_frame_copy_props(download, frame);
    if (result >= 0 && shadow->pix_fmt == AV_PIX_FMT_YUV420P) result = ToPlanar(download);
    if (result >= 0) result = __real_avcodec_send_frame(shadow, download);
    av_frame_free(&download);
    return result;
}

int __wrap_avcodec_receive_packet(AVCodecContext* ctx, AVPacket* packet)
{
    AVCodecContext* shadow = Shadows().Find(ctx);
    return __real_avcodec_receive_packet(shadow ? shadow : ctx, packet);
}

void __wrap_avcodec_free_context(AVCodecContext** ctx)
{
    if (ctx && *ctx) {
        AVCodecContext* shadow = Shadows().Take(*ctx);
        if (shadow) __real_avcodec_free_context(&shadow);
    }
    __real_avcodec_free_context(ctx);
}

}  // extern "C"
