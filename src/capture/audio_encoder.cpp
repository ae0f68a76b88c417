// The engine's sound into AAC. The mixing thread only appends PCM under audioMutex; the presenting
// thread, under captureMutex, takes all of it at once and encodes it in whole AAC frames, keeping the
// remainder for the next present (and the last, short frame for CloseMp4). EndSoundIntake closes the
// intake early, when the last video frame must know where the sound ends.
#include <utility>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
}

#include "capture/vulkan_capture.h"

namespace {

constexpr int kFallbackAacFrameSize = 1024;
constexpr float kInt16ToFloat = 1.0f / 32768.0f;

}  // namespace

void VulkanCapture::PushAudio(const std::int16_t* interleavedStereo, int frames)
{
    if (!interleavedStereo || frames <= 0 || !audioEnabled.load()) return;
    std::lock_guard lock(audioMutex);
    incomingPcm.insert(incomingPcm.end(), interleavedStereo, interleavedStereo + static_cast<std::size_t>(frames) * 2);
}

void VulkanCapture::PumpAudio()
{
    if (!audioEnabled.load()) return;

    std::vector<std::int16_t> received;
    {
        std::lock_guard lock(audioMutex);
        received = std::move(incomingPcm);
        incomingPcm.clear();  // a moved-from vector is valid but unspecified
    }
    // Sound from before the first captured frame belongs to no frame of the video: dropped.
    if (received.empty() || !audioCodec || !audioStream || framesToSkip > 0) return;

    audioAccumulator.insert(audioAccumulator.end(), received.begin(), received.end());
    const int frameSize = audioCodec->frame_size >= 1 ? audioCodec->frame_size : kFallbackAacFrameSize;
    const std::size_t valuesPerFrame = static_cast<std::size_t>(frameSize) * 2;
    std::size_t offset = 0;
    while (audioAccumulator.size() - offset >= valuesPerFrame) {
        const kv::capture::Frame frame(
            MakeAudioFrame(audioCodec.get(), audioAccumulator.data() + offset, frameSize, audioPts));
        if (!frame) break;  // the samples stay for the next pump
        // The timeline advances even when the encoder rejects the frame: a lost frame leaves a gap
        // instead of shifting all later sound against the video.
        audioPts += frameSize;
        EncodeAudio(frame.get());
        offset += valuesPerFrame;
    }
    audioAccumulator.erase(audioAccumulator.begin(), audioAccumulator.begin() + static_cast<std::ptrdiff_t>(offset));
}

AVFrame* MakeAudioFrame(AVCodecContext* aac, const std::int16_t* samples, int count, std::int64_t pts)
{
    AVFrame* frame = av_frame_alloc();
    if (!frame) return nullptr;
    frame->format = AV_SAMPLE_FMT_FLTP;
    frame->nb_samples = aac->frame_size > 0 ? aac->frame_size : count;
    frame->sample_rate = aac->sample_rate;
    av_channel_layout_copy(&frame->ch_layout, &aac->ch_layout);
    if (av_frame_get_buffer(frame, 0) < 0) {
        av_frame_free(&frame);
        return nullptr;
    }

    auto* left = reinterpret_cast<float*>(frame->data[0]);
    auto* right = reinterpret_cast<float*>(frame->data[1]);
    for (int i = 0; i < frame->nb_samples; ++i) {
        const bool present = i < count;
        left[i] = present ? samples[2 * i] * kInt16ToFloat : 0.0f;
        right[i] = present ? samples[2 * i + 1] * kInt16ToFloat : 0.0f;
    }
    // A short frame (the last of a file) announces only its real samples; the zeros behind them keep
    // the buffer a whole frame long for the encoder.
    if (count < frame->nb_samples) frame->nb_samples = count;
    frame->pts = pts;
    return frame;
}

bool VulkanCapture::EncodeAudio(AVFrame* frame)
{
    if (!audioCodec || !audioStream || !audioPacket || !formatContext) return false;
    if (avcodec_send_frame(audioCodec.get(), frame) < 0) return false;

    AVPacket* packet = audioPacket.get();
    int result;
    while ((result = avcodec_receive_packet(audioCodec.get(), packet)) >= 0) {
        av_packet_rescale_ts(packet, audioCodec->time_base, audioStream->time_base);
        packet->stream_index = audioStream->index;
        const bool written = WritePacket(packet);
        av_packet_unref(packet);
        if (!written) return false;
    }
    return result == AVERROR(EAGAIN) || result == AVERROR_EOF;
}

std::int64_t VulkanCapture::EndSoundIntake()
{
    PumpAudio();
    audioEnabled.exchange(false);
    return audioPts + static_cast<std::int64_t>(audioAccumulator.size() / 2);
}
