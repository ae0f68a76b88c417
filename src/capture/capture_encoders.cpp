// The capture's side of its encoders and file: opening the video encoder, the sound encoder and the
// MP4 together for a recording, the jobs of the encoder's thread, and closing all of it in order. Runs
// under captureMutex, except RunJob on the encoder's thread (see vulkan_capture.h).
#include <optional>
#include <utility>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/mathematics.h>
}

#include "capture/vulkan_capture.h"
#include "tier0/dbg.h"

namespace kv::capture {

namespace {

constexpr AVRational kEncoderTimeBase{1, 90000};

}  // namespace

bool VulkanCapture::CheckEncoderName(const char* name)
{
    return VideoEncoder::CheckName(name).Report();
}

CaptureStatus VulkanCapture::OpenEncoder(std::uint32_t width, std::uint32_t height)
{
    if (video.IsOpen() && width == video.Width() && height == video.Height()) return {};
    // One encoder and one MP4 per recording: a second one would open the same path while the first
    // is still being written.
    if (video.IsOpen()) return CaptureStatus::Refused();
    if (CaptureStatus opened = video.Open(encoderName, width, height, fps, quality, gpuIndex); !opened) return opened;
    // The MP4 takes its video stream's parameters from the opened encoder.
    CaptureStatus file = OpenMp4();
    if (!file) video.Close(mp4);
    return file;
}

void VulkanCapture::RunJob(EncoderJob& job)
{
    if (!job.sound.empty()) sound.Encode(std::move(job.sound), mp4);
    // A frame the encoder rejected is lost and the recording goes on: this job is as far as it goes.
    if (job.frame) EncodeFrame(job).Report();
}

void VulkanCapture::PumpAudio()
{
    std::vector<std::int16_t> taken = sound.TakeIntake();
    // Sound from before the first captured frame belongs to no frame of the video: dropped.
    if (taken.empty() || framesToSkip > 0) return;
    handOver.SubmitSound(std::move(taken));
}

// The sound encoder opens first: the MP4 takes its audio stream's parameters from it.
CaptureStatus VulkanCapture::OpenMp4()
{
    const bool withSound = audioSampleRate > 0 && sound.Open();
    if (CaptureStatus opened = mp4.Open(outputPath, video.Codec(), withSound ? sound.Codec() : nullptr); !opened) {
        sound.Close();
        return opened;
    }
    if (audioSampleRate > 0 && !mp4.HasAudio()) {
        // Not a failure: the recording goes on, without sound, and is told so here.
        ConWarning("[Recorder] [MP4] WARNING: AAC encoder unavailable, recording without audio\n");
        sound.Close();
    } else if (withSound) {
        sound.Enable();
    }
    return {};
}

// After the video encoder was flushed: the last sound, then the file's index.
CaptureStatus VulkanCapture::CloseMp4()
{
    if (mp4.IsOpen() && sound.IsOpen()) {
        PumpAudio();
        sound.Finish(mp4);
    }
    sound.Close();
    return mp4.Close();
}

CaptureStatus VulkanCapture::EncodeFrame(EncoderJob& job)
{
    // A frame from a conversion on the game's device reaches the encoder's frame (FFmpeg's device) only
    // once that conversion is done; CopyToEncoderFrame waits for it.
    const bool converted = job.slot >= 0 && watch.Device() != VK_NULL_HANDLE;
    CaptureStatus encoded;
    if (video.IsOpen() &&
        (!converted ||
         ReportUploadFailureOnce(nv12.CopyToEncoderFrame(static_cast<std::size_t>(job.slot), job.frame.get())))) {
        job.frame->pts = job.pts;
        job.frame->duration = job.duration;
        encoded = video.Encode(job.frame.get(), mp4);
    }
    job.frame.reset();
    return encoded;
}

// With wall-clock timestamps the video lasts until the sound ends: the sound was paced by the same
// clock, so both tracks end together, as they do at a fixed rate where every frame's sound is exactly
// one frame long. A pending frame presented after the sound's end first gets silence up to it
// (SilenceToReach). The frame still pending is stretched to that end; when there is none (the last
// present's frame was dropped, or went to the encoder early), the last packet carries the video there.
// The encoder's thread is idle here, so the sound encoder is this thread's.
std::optional<std::int64_t> VulkanCapture::FitLastFrameToSound()
{
    if (fps > 0 || !sound.IsOpen()) return std::nullopt;
    if (handOver.HasPending()) {
        const std::int64_t taken = sound.EncodedSamples() + static_cast<std::int64_t>(sound.Kept().size() / 2);
        const std::int64_t silence = SilenceToReach(taken, handOver.PendingPts(), SoundEncoder::kSampleRate);
        if (silence > 0) sound.Encode(std::vector<std::int16_t>(static_cast<std::size_t>(silence) * 2, 0), mp4);
    }
    const std::int64_t soundEnd = av_rescale(sound.EndIntake(), kEncoderTimeBase.den, SoundEncoder::kSampleRate);
    if (handOver.HasPending() && soundEnd > handOver.PendingPts()) handOver.EndPendingAt(soundEnd);
    if (!mp4.IsOpen()) return std::nullopt;
    return av_rescale_q(soundEnd, kEncoderTimeBase, mp4.VideoTimeBase());
}

// Every part of the recording's output is this thread's now, and each goes whole, in the order the data
// flows: the last frame into the encoder, the converter's views of its own planes, the video
// encoder (flushed into the file), the sound encoder (its last samples into the file), the file (its
// index written), and the recording's timestamps.
CaptureStatus VulkanCapture::CloseEncoder()
{
    handOver.SubmitPending();
    nv12.DestroyPlaneViews();
    video.Close(mp4);
    CaptureStatus closed = CloseMp4();
    clock = {};
    frameIndex = 0;
    return closed;
}

}  // namespace kv::capture
