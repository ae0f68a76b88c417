// The mixing thread only appends PCM under audioMutex; whoever encodes takes all of it at once and
// encodes it in whole AAC frames, keeping the remainder for the next time (and the last, short frame
// for Finish).
#include "capture/audio_encoder.h"

#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
}

#include "capture/mp4_writer.h"

namespace kv::capture {
namespace {

constexpr int kFallbackAacFrameSize = 1024;
constexpr float kInt16ToFloat = 1.0f / 32768.0f;
constexpr std::int64_t kAudioBitRate = 192000;

// The AAC encoder for the engine's sound; null when FFmpeg has none or it does not open.
CodecContext OpenAacEncoder(int sampleRate)
{
    const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
    CodecContext codec(aac ? avcodec_alloc_context3(aac) : nullptr);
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

}  // namespace

bool SoundEncoder::Open()
{
    Close();
    Stream stream{OpenAacEncoder(kSampleRate), Packet(av_packet_alloc())};
    if (!stream.audioCodec || !stream.audioPacket) return false;
    stream_ = std::move(stream);
    return true;
}

void SoundEncoder::Enable()
{
    {
        std::lock_guard lock(audioMutex);
        incomingPcm.clear();
    }
    audioEnabled.exchange(true);
}

void SoundEncoder::Push(const std::int16_t* interleavedStereo, int frames)
{
    if (!interleavedStereo || frames <= 0 || !audioEnabled.load()) return;
    std::lock_guard lock(audioMutex);
    incomingPcm.insert(incomingPcm.end(), interleavedStereo, interleavedStereo + static_cast<std::size_t>(frames) * 2);
}

std::vector<std::int16_t> SoundEncoder::TakeIntake()
{
    std::vector<std::int16_t> received;
    std::lock_guard lock(audioMutex);
    received.swap(incomingPcm);
    return received;
}

void SoundEncoder::Encode(std::vector<std::int16_t> pcm, Mp4Muxer& muxer)
{
    if (!stream_ || pcm.empty()) return;
    Stream& stream = *stream_;
    std::vector<std::int16_t>& kept = stream.audioAccumulator;
    kept.insert(kept.end(), pcm.begin(), pcm.end());
    const int frameSize = stream.audioCodec->frame_size >= 1 ? stream.audioCodec->frame_size : kFallbackAacFrameSize;
    const std::size_t valuesPerFrame = static_cast<std::size_t>(frameSize) * 2;
    std::size_t offset = 0;
    while (kept.size() - offset >= valuesPerFrame) {
        const Frame frame = MakeAudioFrame(stream.audioCodec.get(), kept.data() + offset, frameSize, stream.audioPts);
        if (!frame) break;  // the samples stay for the next time
        // The timeline advances even when the encoder rejects the frame: a lost frame leaves a gap
        // instead of shifting all later sound against the video.
        stream.audioPts += frameSize;
        EncodeAudio(frame.get(), muxer);
        offset += valuesPerFrame;
    }
    kept.erase(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(offset));
}

std::int64_t SoundEncoder::EndIntake()
{
    audioEnabled.exchange(false);
    return stream_ ? stream_->audioPts + static_cast<std::int64_t>(stream_->audioAccumulator.size() / 2) : 0;
}

void SoundEncoder::Finish(Mp4Muxer& muxer)
{
    audioEnabled.exchange(false);
    if (!stream_) return;
    // What is left is less than one AAC frame: it goes out as one short last frame.
    const int remaining = static_cast<int>(stream_->audioAccumulator.size() / 2);
    if (remaining > 0) {
        const Frame frame =
            MakeAudioFrame(stream_->audioCodec.get(), stream_->audioAccumulator.data(), remaining, stream_->audioPts);
        if (frame) EncodeAudio(frame.get(), muxer);
    }
    EncodeAudio(nullptr, muxer);
}

void SoundEncoder::Close()
{
    audioEnabled.exchange(false);
    stream_.reset();
}

const std::vector<std::int16_t>& SoundEncoder::Kept() const
{
    static const std::vector<std::int16_t> kNone;
    return stream_ ? stream_->audioAccumulator : kNone;
}

bool SoundEncoder::EncodeAudio(const AVFrame* frame, Mp4Muxer& muxer)
{
    AVCodecContext* codec = stream_->audioCodec.get();
    if (!muxer.HasAudio() || avcodec_send_frame(codec, frame) < 0) return false;
    AVPacket* packet = stream_->audioPacket.get();
    int result;
    while ((result = avcodec_receive_packet(codec, packet)) >= 0) {
        const bool written = muxer.WriteAudio(packet, codec->time_base);
        av_packet_unref(packet);
        if (!written) return false;
    }
    return result == AVERROR(EAGAIN) || result == AVERROR_EOF;
}

Frame MakeAudioFrame(const AVCodecContext* aac, const std::int16_t* samples, int count, std::int64_t pts)
{
    Frame frame(av_frame_alloc());
    if (!frame) return nullptr;
    frame->format = AV_SAMPLE_FMT_FLTP;
    frame->nb_samples = aac->frame_size > 0 ? aac->frame_size : count;
    frame->sample_rate = aac->sample_rate;
    av_channel_layout_copy(&frame->ch_layout, &aac->ch_layout);
    if (av_frame_get_buffer(frame.get(), 0) < 0) return nullptr;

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

}  // namespace kv::capture
