// Test builds only: stands in for FFmpeg's Vulkan H.264 encoder on a machine whose GPU has no video
// encode queue. The product's calls stay exactly as they are; the linker routes them here
// (-Wl,--wrap=...). The encoder context the product made keeps its Vulkan codec, options and frames
// pool; a libx264 context takes over the encoding, fed with each frame downloaded from the Vulkan
// frame it was given. Contexts of any other codec go straight to FFmpeg.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/hwcontext.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
}

#include <cstring>
#include <map>
#include <mutex>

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

bool IsVulkanEncoder(const AVCodec* codec)
{
    if (!codec || !av_codec_is_encoder(codec)) return false;
    for (int i = 0;; ++i) {
        const AVCodecHWConfig* config = avcodec_get_hw_config(codec, i);
        if (!config) return false;
        if (config->device_type == AV_HWDEVICE_TYPE_VULKAN) return true;
    }
}

// The settings the product gave its Vulkan encoder, carried over to libx264. B-frames stay off, as
// they are for a low-latency hardware encode, so packets leave in presentation order.
AVCodecContext* OpenSoftwareEncoder(const AVCodecContext* product, int* result)
{
    const AVCodec* x264 = avcodec_find_encoder_by_name("libx264");
    if (!x264) {
        *result = AVERROR_ENCODER_NOT_FOUND;
        return nullptr;
    }
    AVCodecContext* shadow = avcodec_alloc_context3(x264);
    if (!shadow) {
        *result = AVERROR(ENOMEM);
        return nullptr;
    }
    const auto* frames = reinterpret_cast<const AVHWFramesContext*>(product->hw_frames_ctx->data);
    shadow->width = product->width;
    shadow->height = product->height;
    shadow->pix_fmt = frames->sw_format;
    shadow->time_base = product->time_base;
    shadow->framerate = product->framerate;
    shadow->gop_size = product->gop_size;
    shadow->max_b_frames = 0;
    shadow->flags = product->flags;
    shadow->color_range = product->color_range;
    shadow->colorspace = product->colorspace;
    shadow->color_primaries = product->color_primaries;
    shadow->color_trc = product->color_trc;
    shadow->chroma_sample_location = product->chroma_sample_location;
    shadow->thread_count = 1;

    AVDictionary* options = nullptr;
    av_dict_set(&options, "preset", "ultrafast", 0);
    av_dict_set(&options, "tune", "zerolatency", 0);
    av_dict_set_int(&options, "crf", product->global_quality > 0 ? product->global_quality : 23, 0);
    *result = __real_avcodec_open2(shadow, x264, &options);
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

}  // namespace

extern "C" {

int __wrap_avcodec_open2(AVCodecContext* ctx, const AVCodec* codec, AVDictionary** options)
{
    const AVCodec* target = codec ? codec : (ctx ? ctx->codec : nullptr);
    // Only H.264 has a software twin in our FFmpeg; other Vulkan encoders fail as the GPU makes them.
    if (!IsVulkanEncoder(target) || target->id != AV_CODEC_ID_H264) return __real_avcodec_open2(ctx, codec, options);
    if (!ctx->hw_frames_ctx || ctx->pix_fmt != AV_PIX_FMT_VULKAN || Shadows().Find(ctx)) return AVERROR(EINVAL);

    int result = 0;
    AVCodecContext* shadow = OpenSoftwareEncoder(ctx, &result);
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
