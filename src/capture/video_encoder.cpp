// The video encoder: FFmpeg's Vulkan hardware encoder, one frame behind the capture. A converted frame
// waits in the hand-over (handOver) until the next present (or a swapchain re-creation, or the stop), which
// hands it to the encoder's own thread: the present thread never waits for the conversion it has just
// queued, nor for the copies and the encode of the one before. Everything here runs under captureMutex,
// except RunJob (a frame's encode, and the sound's) on the encoder's thread (see vulkan_capture.h).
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
#include "capture/vulkan_capture.h"
#include "tier0/dbg.h"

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

// Returns the depth that sizes the frames pool, whether or not the encoder took the option.
int SetAsyncDepth(AVCodecContext* codec, const char* encoderName)
{
    const int depth = kv::capture::ReadAsyncDepth();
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
bool AttachFramesPool(AVCodecContext* codec, AVBufferRef* hwDevice, std::uint32_t width, std::uint32_t height,
                      int asyncDepth)
{
    kv::capture::BufferRef frames(av_hwframe_ctx_alloc(hwDevice));
    if (!frames) {
        ConWarning("[Recorder] [FFmpeg] ERROR: Failed to allocate AVHWFramesContext ref\n");
        return false;
    }
    auto* pool = reinterpret_cast<AVHWFramesContext*>(frames->data);
    pool->format = AV_PIX_FMT_VULKAN;
    pool->sw_format = AV_PIX_FMT_NV12;
    pool->width = static_cast<int>(width);
    pool->height = static_cast<int>(height);
    pool->initial_pool_size = kv::capture::FramePoolSize(asyncDepth);
    if (av_hwframe_ctx_init(frames.get()) < 0) {
        ConWarning("[Recorder] [FFmpeg] ERROR: Failed to initialize AVHWFramesContext for %ux%u\n", width, height);
        return false;
    }
    codec->hw_frames_ctx = frames.release();
    return true;
}

const AVCodec* FindEncoder(const char* name)
{
    const AVCodec* encoder = name ? avcodec_find_encoder_by_name(name) : nullptr;
    if (!encoder) ConWarning("[Recorder] [FFmpeg] ERROR: codec '%s' not found\n", name ? name : "");
    return encoder;
}

}  // namespace

bool VulkanCapture::CheckEncoderName(const char* name)
{
    return FindEncoder(name) != nullptr;
}

// FFmpeg's own Vulkan device, on the GPU the probe tested: the converter writes its frames through
// the game's device, which the capture relies on being that GPU.
bool VulkanCapture::EnsureHardwareDevice()
{
    if (hwDevice) return true;
    char index[16];
    std::snprintf(index, sizeof(index), "%d", gpuIndex);
    AVBufferRef* device = nullptr;
    if (av_hwdevice_ctx_create(&device, AV_HWDEVICE_TYPE_VULKAN, gpuIndex >= 0 ? index : nullptr, nullptr, 0) < 0) {
        ConWarning("[Recorder] [FFmpeg] ERROR: av_hwdevice_ctx_create failed\n");
        return false;
    }
    hwDevice.reset(device);
    return true;
}

bool VulkanCapture::OpenEncoder(std::uint32_t width, std::uint32_t height)
{
    if (encoderOpen && width == encoderWidth && height == encoderHeight) return true;
    // One encoder and one MP4 per recording: a second one would open the same path while the first
    // is still being written.
    if (encoderOpen) return false;
    if (width == 0 || height == 0) return false;
    if (!EnsureHardwareDevice()) return false;
    const AVCodec* encoder = FindEncoder(encoderName.c_str());
    if (!encoder) return false;

    kv::capture::CodecContext codec(avcodec_alloc_context3(encoder));
    if (!codec) {
        ConWarning("[Recorder] [FFmpeg] ERROR: Failed to allocate encoder context\n");
        return false;
    }
    SetPrivateOptions(codec.get());
    const int asyncDepth = SetAsyncDepth(codec.get(), encoderName.c_str());
    SetStreamFields(codec.get(), width, height, fps, quality, hwDevice.get());
    if (!AttachFramesPool(codec.get(), hwDevice.get(), width, height, asyncDepth)) return false;
    if (avcodec_open2(codec.get(), encoder, nullptr) < 0) {
        ConWarning("[Recorder] [FFmpeg] ERROR: avcodec_open2 failed for %ux%u\n", width, height);
        return false;
    }

    // The MP4 takes its video stream's parameters from the opened encoder.
    videoCodec = std::move(codec);
    if (!OpenMp4()) {
        videoCodec.reset();
        return false;
    }
    encoderWidth = width;
    encoderHeight = height;
    encoderOpen = true;
    return true;
}

void VulkanCapture::RunJob(kv::capture::EncoderJob& job)
{
    if (!job.sound.empty()) sound.Encode(std::move(job.sound), mp4);
    if (job.frame) EncodeFrame(job);
}

void VulkanCapture::PumpAudio()
{
    std::vector<std::int16_t> taken = sound.TakeIntake();
    // Sound from before the first captured frame belongs to no frame of the video: dropped.
    if (taken.empty() || framesToSkip > 0) return;
    handOver.SubmitSound(std::move(taken));
}

// The sound encoder opens first: the MP4 takes its audio stream's parameters from it.
bool VulkanCapture::OpenMp4()
{
    const bool withSound = audioSampleRate > 0 && sound.Open();
    if (!mp4.Open(outputPath, videoCodec.get(), withSound ? sound.Codec() : nullptr)) {
        sound.Close();
        return false;
    }
    if (audioSampleRate > 0 && !mp4.HasAudio()) {
        ConWarning("[Recorder] [MP4] WARNING: AAC encoder unavailable, recording without audio\n");
        sound.Close();
    } else if (withSound) {
        sound.Enable();
    }
    return true;
}

// After the video encoder was flushed: the last sound, then the file's index.
void VulkanCapture::CloseMp4()
{
    if (mp4.IsOpen() && sound.IsOpen()) {
        PumpAudio();
        sound.Finish(mp4);
    }
    sound.Close();
    mp4.Close();
}

void VulkanCapture::EncodeFrame(kv::capture::EncoderJob& job)
{
    // A frame from a conversion on the game's device reaches the encoder's frame (FFmpeg's device) only
    // once that conversion is done; CopyToEncoderFrame waits for it.
    const bool converted = job.slot >= 0 && gameDevice.load() != VK_NULL_HANDLE;
    if (videoCodec &&
        (!converted || nv12.CopyToEncoderFrame(static_cast<std::size_t>(job.slot), job.frame.get()) >= 0)) {
        AVFrame* frame = job.frame.get();
        frame->pts = job.pts;
        frame->duration = job.duration;
        int result = avcodec_send_frame(videoCodec.get(), frame);
        while (result == AVERROR(EAGAIN)) {
            // The encoder is full: make room by taking packets out; yield only when none were ready.
            if (DrainPackets() == 0) std::this_thread::yield();
            result = avcodec_send_frame(videoCodec.get(), frame);
        }
        if (result < 0 && g_SendFrameErrorCount.fetch_add(1) == 0)
            ConWarning("[Recorder] [FFmpeg] ERROR: avcodec_send_frame failed: %d\n", result);
        DrainPackets();
    }
    job.frame.reset();
}

// Returns how many packets it took for the file. The latest is held back (see VideoTimeline), so
// each one received is written when the next arrives.
int VulkanCapture::DrainPackets()
{
    if (!videoPacket) videoPacket.reset(av_packet_alloc());
    if (!heldVideoPacket) heldVideoPacket.reset(av_packet_alloc());
    if (!videoPacket || !heldVideoPacket || !videoCodec) return 0;

    AVPacket* packet = videoPacket.get();
    AVPacket* held = heldVideoPacket.get();
    int taken = 0;
    while (avcodec_receive_packet(videoCodec.get(), packet) >= 0) {
        if (mp4.IsOpen() && !mp4.Failed()) {
            // The muxer may have changed the stream's time base when it wrote the header. With
            // B-frames, packets come in decode order: dts rises, pts does not, and the muxer derives
            // each frame's composition offset from the two.
            const AVRational streamTimeBase = mp4.VideoTimeBase();
            av_packet_rescale_ts(packet, videoCodec->time_base, streamTimeBase);
            if (packet->pts == AV_NOPTS_VALUE) packet->pts = 0;
            if (packet->dts == AV_NOPTS_VALUE) packet->dts = packet->pts;
            if (packet->duration <= 0)
                packet->duration = av_rescale_q(1, AVRational{1, NominalFps(fps)}, streamTimeBase);
            videoTimeline.Add(packet->pts, packet->dts, packet->duration);
            if (held->data) mp4.WriteVideo(held);
            av_packet_unref(held);
            av_packet_move_ref(held, packet);
            ++taken;
        }
        av_packet_unref(packet);
    }
    return taken;
}

void VulkanCapture::WriteLastVideoPacket()
{
    AVPacket* held = heldVideoPacket.get();
    if (!held || !held->data) return;
    held->duration = videoTimeline.LastPacketDuration(held->pts, held->dts, held->duration);
    mp4.WriteVideo(held);
    av_packet_unref(held);
}

// With wall-clock timestamps the video lasts until the sound ends: the sound was paced by the same
// clock, so both tracks end together, as they do at a fixed rate where every frame's sound is exactly
// one frame long. The frame still pending is stretched to that end; when there is none (the last
// present's frame was dropped, or went to the encoder early), the last packet carries the video there.
std::optional<std::int64_t> VulkanCapture::FitLastFrameToSound()
{
    if (fps > 0 || !sound.IsOpen()) return std::nullopt;
    const std::int64_t soundEnd =
        av_rescale(sound.EndIntake(), kEncoderTimeBase.den, kv::capture::SoundEncoder::kSampleRate);
    if (handOver.HasPending() && soundEnd > handOver.PendingPts()) handOver.EndPendingAt(soundEnd);
    if (!mp4.IsOpen()) return std::nullopt;
    return av_rescale_q(soundEnd, kEncoderTimeBase, mp4.VideoTimeBase());
}

void VulkanCapture::CloseEncoder()
{
    handOver.SubmitPending();
    nv12.DestroyPlaneViews();

    if (videoCodec) {
        int result = avcodec_send_frame(videoCodec.get(), nullptr);
        while (result == AVERROR(EAGAIN) && DrainPackets() > 0) result = avcodec_send_frame(videoCodec.get(), nullptr);
        DrainPackets();
        videoCodec.reset();
    }
    WriteLastVideoPacket();
    videoPacket.reset();
    heldVideoPacket.reset();
    videoTimeline = {};

    CloseMp4();

    encoderOpen = false;
    encoderWidth = 0;
    encoderHeight = 0;
    firstFrameTaken = false;
    lastPts = -1;
    frameIndex = 0;
}
