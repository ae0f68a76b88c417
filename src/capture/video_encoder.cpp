// The video encoder: FFmpeg's Vulkan hardware encoder, opened with the settings of the recording and fed
// one frame behind the capture by the encoder's thread (see frame_hand_over.h).
#include <atomic>
#include <cstdint>
#include <optional>
#include <cstdio>
#include <thread>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/hwcontext.h>
#include <libavutil/mathematics.h>
#include <libavutil/opt.h>
}

#include "capture/async_depth.h"
#include "capture/encoder_quality.h"
#include "capture/ffmpeg_log.h"
#include "capture/mp4_writer.h"
#include "capture/video_encoder.h"
#include "tier0/dbg.h"

namespace kv::capture {

// Process-wide: a broken encoder would otherwise print on every frame of every recording. (A failed
// write needs no such gate: it ends the recording, see Mp4Muxer.)
static std::atomic<std::uint32_t> g_SendFrameErrorCount{0};

namespace {

constexpr AVRational kEncoderTimeBase{1, 90000};
constexpr int kWallClockFps = 60;  // the nominal rate of a recording with wall-clock timestamps
constexpr std::int64_t kBitRate = 50000000;

int NominalFps(int fps)
{
    return fps > 0 ? fps : kWallClockFps;
}

// Encoder-specific tuning; an encoder without one of these keeps its default.
void SetPrivateOptions(AVCodecContext* codec)
{
    if (!codec->priv_data) return;
    av_opt_set(codec->priv_data, "tune", "hq", 0);
    av_opt_set(codec->priv_data, "usage", "record", 0);
    av_opt_set(codec->priv_data, "content", "rendered", 0);
}

// Returns the depth that sizes the frames pool, whether or not the encoder took the option. An encoder
// without the option still opens: the warning is printed here, and opening goes on.
int SetAsyncDepth(AVCodecContext* codec, const char* encoderName)
{
    const int depth = ReadAsyncDepth();
    char text[16];
    std::snprintf(text, sizeof(text), "%d", depth);
    const int result =
        codec->priv_data ? av_opt_set(codec->priv_data, "async_depth", text, 0) : AVERROR_OPTION_NOT_FOUND;
    if (result < 0) ConWarning("[Recorder] [FFmpeg] async_depth not supported by %s\n", encoderName);
    return depth;
}

void SetStreamFields(AVCodecContext* codec, std::uint32_t width, std::uint32_t height, int fps, int quality,
                     AVBufferRef* hwDevice)
{
    codec->width = static_cast<int>(width);
    codec->height = static_cast<int>(height);
    codec->time_base = kEncoderTimeBase;
    codec->framerate = AVRational{NominalFps(fps), 1};
    codec->pix_fmt = AV_PIX_FMT_VULKAN;
    codec->sw_pix_fmt = AV_PIX_FMT_NV12;
    codec->hw_device_ctx = av_buffer_ref(hwDevice);
    // Without FRAME_DURATION, FFmpeg drops each frame's duration before the encoder sees it, and the
    // file's last frame would last one nominal period whatever the capture said.
    codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER | AV_CODEC_FLAG_FRAME_DURATION;
    codec->global_quality = quality;
    codec->bit_rate = kBitRate;
    codec->gop_size = NominalFps(fps);
    // Games render full-range RGB; the converter writes limited-range BT.709, and says so here.
    codec->color_range = AVCOL_RANGE_MPEG;
    codec->colorspace = AVCOL_SPC_BT709;
    codec->color_primaries = AVCOL_PRI_BT709;
    codec->color_trc = AVCOL_TRC_BT709;
    codec->chroma_sample_location = AVCHROMA_LOC_CENTER;
}

// The pool of Vulkan frames the converter fills and the encoder reads, owned by the encoder context.
CaptureStatus AttachFramesPool(AVCodecContext* codec, AVBufferRef* hwDevice, std::uint32_t width, std::uint32_t height,
                               int asyncDepth)
{
    BufferRef frames(av_hwframe_ctx_alloc(hwDevice));
    if (!frames) return CaptureStatus::Failed("[Recorder] [FFmpeg] ERROR: Failed to allocate AVHWFramesContext ref\n");
    auto* pool = reinterpret_cast<AVHWFramesContext*>(frames->data);
    pool->format = AV_PIX_FMT_VULKAN;
    pool->sw_format = AV_PIX_FMT_NV12;
    pool->width = static_cast<int>(width);
    pool->height = static_cast<int>(height);
    pool->initial_pool_size = FramePoolSize(asyncDepth);
    const FfmpegCallLog log;
    if (const int result = av_hwframe_ctx_init(frames.get()); result < 0) {
        return CaptureStatus::Failed(
            "[Recorder] [FFmpeg] ERROR: Failed to initialize AVHWFramesContext for %ux%u: %s\n", width, height,
            log.Reason(result).c_str());
    }
    codec->hw_frames_ctx = frames.release();
    return {};
}

// The encoder of this name, through `encoder`.
CaptureStatus FindEncoder(const char* name, const AVCodec** encoder)
{
    *encoder = name ? avcodec_find_encoder_by_name(name) : nullptr;
    if (*encoder) return {};
    return CaptureStatus::Failed("[Recorder] [FFmpeg] ERROR: codec '%s' not found\n", name ? name : "");
}

}  // namespace

CaptureStatus VideoEncoder::CheckName(const char* name)
{
    const AVCodec* unused = nullptr;
    return FindEncoder(name, &unused);
}

// FFmpeg's own Vulkan device, on the GPU the probe tested: the converter writes its frames through
// the game's device, which the capture relies on being that GPU.
CaptureStatus VideoEncoder::EnsureHardwareDevice(int gpuIndex)
{
    if (hwDevice) return {};
    char index[16];
    std::snprintf(index, sizeof(index), "%d", gpuIndex);
    AVBufferRef* device = nullptr;
    const FfmpegCallLog log;
    if (const int result =
            av_hwdevice_ctx_create(&device, AV_HWDEVICE_TYPE_VULKAN, gpuIndex >= 0 ? index : nullptr, nullptr, 0);
        result < 0)
        return CaptureStatus::Failed("[Recorder] [FFmpeg] ERROR: av_hwdevice_ctx_create failed: %s\n",
                                     log.Reason(result).c_str());
    hwDevice.reset(device);
    return {};
}

CaptureStatus VideoEncoder::Open(const std::string& encoderName, std::uint32_t width, std::uint32_t height, int fps,
                                 int quality, int gpuIndex)
{
    if (IsOpen() || width == 0 || height == 0) return CaptureStatus::Refused();
    if (CaptureStatus device = EnsureHardwareDevice(gpuIndex); !device) return device;
    const AVCodec* encoder = nullptr;
    if (CaptureStatus found = FindEncoder(encoderName.c_str(), &encoder); !found) return found;

    CodecContext codec(avcodec_alloc_context3(encoder));
    if (!codec) return CaptureStatus::Failed("[Recorder] [FFmpeg] ERROR: Failed to allocate encoder context\n");
    SetPrivateOptions(codec.get());
    const int asyncDepth = SetAsyncDepth(codec.get(), encoderName.c_str());
    SetStreamFields(codec.get(), width, height, fps, quality, hwDevice.get());
    ApplyEncoderQuality(codec.get(), encoderName.c_str(), quality);
    if (CaptureStatus pool = AttachFramesPool(codec.get(), hwDevice.get(), width, height, asyncDepth); !pool)
        return pool;
    const FfmpegCallLog log;
    if (const int result = avcodec_open2(codec.get(), encoder, nullptr); result < 0) {
        return CaptureStatus::Failed("[Recorder] [FFmpeg] ERROR: avcodec_open2 failed for %ux%u: %s\n", width, height,
                                     log.Reason(result).c_str());
    }
    Adopt(std::move(codec), fps);
    return {};
}

void VideoEncoder::Adopt(CodecContext codec, int fps)
{
    stream_.emplace(std::move(codec), fps, Packet(av_packet_alloc()), Packet(av_packet_alloc()));
}

std::uint32_t VideoEncoder::Width() const
{
    return stream_ ? static_cast<std::uint32_t>(stream_->codec->width) : 0;
}

std::uint32_t VideoEncoder::Height() const
{
    return stream_ ? static_cast<std::uint32_t>(stream_->codec->height) : 0;
}

AVBufferRef* VideoEncoder::FramesContext() const
{
    return stream_ ? stream_->codec->hw_frames_ctx : nullptr;
}

CaptureStatus VideoEncoder::Encode(AVFrame* frame, Mp4Muxer& mp4)
{
    if (!stream_) return CaptureStatus::Refused();
    AVCodecContext* codec = stream_->codec.get();
    const FfmpegCallLog log;
    int result = avcodec_send_frame(codec, frame);
    while (result == AVERROR(EAGAIN)) {
        // The encoder is full: make room by taking packets out; yield only when none were ready.
        if (DrainPackets(mp4) == 0) std::this_thread::yield();
        result = avcodec_send_frame(codec, frame);
    }
    DrainPackets(mp4);
    if (result >= 0) return {};
    if (g_SendFrameErrorCount.fetch_add(1) > 0) return CaptureStatus::Refused();  // already told
    return CaptureStatus::Failed("[Recorder] [FFmpeg] ERROR: avcodec_send_frame failed (%d): %s\n", result,
                                 log.Reason(result).c_str());
}

int VideoEncoder::DrainPackets(Mp4Muxer& mp4)
{
    if (!stream_ || !stream_->packet || !stream_->heldPacket) return 0;
    Stream& stream = *stream_;
    AVPacket* packet = stream.packet.get();
    AVPacket* held = stream.heldPacket.get();
    int taken = 0;
    while (avcodec_receive_packet(stream.codec.get(), packet) >= 0) {
        if (mp4.IsOpen() && !mp4.Failed()) {
            // The muxer may have changed the stream's time base when it wrote the header. With
            // B-frames, packets come in decode order: dts rises, pts does not, and the muxer derives
            // each frame's composition offset from the two.
            const AVRational streamTimeBase = mp4.VideoTimeBase();
            av_packet_rescale_ts(packet, stream.codec->time_base, streamTimeBase);
            if (packet->pts == AV_NOPTS_VALUE) packet->pts = 0;
            if (packet->dts == AV_NOPTS_VALUE) packet->dts = packet->pts;
            if (packet->duration <= 0)
                packet->duration = av_rescale_q(1, AVRational{1, NominalFps(stream.fps)}, streamTimeBase);
            stream.timeline.Add(packet->pts, packet->dts, packet->duration);
            if (held->data) mp4.WriteVideo(held);
            av_packet_unref(held);
            av_packet_move_ref(held, packet);
            ++taken;
        }
        av_packet_unref(packet);
    }
    return taken;
}

void VideoEncoder::EndAtLeast(std::int64_t end)
{
    if (stream_) stream_->timeline.EndAtLeast(end);
}

void VideoEncoder::WriteLastVideoPacket(Mp4Muxer& mp4)
{
    AVPacket* held = stream_->heldPacket.get();
    if (!held || !held->data) return;
    held->duration = stream_->timeline.LastPacketDuration(held->pts, held->dts, held->duration);
    mp4.WriteVideo(held);
    av_packet_unref(held);
}

void VideoEncoder::Close(Mp4Muxer& mp4)
{
    if (!stream_) return;
    AVCodecContext* codec = stream_->codec.get();
    int result = avcodec_send_frame(codec, nullptr);
    while (result == AVERROR(EAGAIN) && DrainPackets(mp4) > 0) result = avcodec_send_frame(codec, nullptr);
    DrainPackets(mp4);
    WriteLastVideoPacket(mp4);
    stream_.reset();
}

}  // namespace kv::capture
