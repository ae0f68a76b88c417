// One captured present: inside the game's vkQueuePresentKHR, with the capture lock held.
#include <span>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/hwcontext.h>
}

#include "capture/frame_timing.h"
#include "capture/vulkan_capture.h"
#include "tier0/dbg.h"

namespace kv::capture {

bool VulkanCapture::CaptureFrame(VkQueue queue, std::uint32_t imageIndex, const VkPresentInfoKHR* presentInfo,
                                 VkSemaphore* waitSemaphoreOut)
{
    if (!watch.CanCapture(imageIndex)) return false;

    PumpAudio();
    if (framesToSkip > 0) {
        --framesToSkip;
        return false;
    }
    // The frame's time is when its sound was taken: the work below (on a recording's first frame the
    // converter's pipeline is built, tens of milliseconds on a software driver) would otherwise shift
    // the picture against the sound.
    const std::int64_t presentedAt = MonotonicNanoseconds();
    EndPendingFrameAt(presentedAt);
    if (!BringUpPipeline(queue)) return StopAtFailure();

    handOver.SubmitPending();  // the previous frame, on to the encoder's thread
    if (mp4.Failed()) {
        // The file could not be written (on the encoder's thread, which left the reason in the muxer).
        mp4.TakeFailure().Report();
        return StopAtFailure();
    }

    Frame frame = TakeEncoderFrame();
    if (!frame) return false;  // this frame is dropped
    // Only when every slot is still on its way to the encoder: the frame of kSlotCount presents ago. The
    // encoder's thread and the sound path never take the capture lock held here.
    handOver.WaitForSlot(static_cast<int>(nv12.NextSlot()));
    if (!nv12.BindPlanes().Report()) return false;  // this frame is dropped
    if (!SubmitConversion(queue, imageIndex, presentInfo, waitSemaphoreOut)) {
        // Nothing was submitted, so nothing will signal: the present keeps the game's own semaphores, and
        // the frame never becomes pending on a fence that would not signal.
        return StopAtFailure();
    }
    StampAndKeepFrame(std::move(frame), presentedAt);
    return true;
}

bool VulkanCapture::StopAtFailure()
{
    ConWarning("[Recorder] ERROR: Capture failed, stopping recording\n");
    StopLocked().Report();
    return false;
}

bool VulkanCapture::BringUpPipeline(VkQueue queue)
{
    // A recording keeps the size it started with; a swapchain re-created at another size meanwhile is
    // scaled into it by the converter. One encoder and one MP4 serve the whole recording.
    const std::uint32_t width = video.IsOpen() ? video.Width() : EncoderExtent(watch.Width());
    const std::uint32_t height = video.IsOpen() ? video.Height() : EncoderExtent(watch.Height());
    if (!CheckSwapchainFormat().Report() || !OpenEncoder(width, height).Report()) return false;
    nv12.UseMultiplane(FramesAreMultiplane(video.FramesContext()));
    // The command pool is made for the present queue's family: a conversion may only be submitted to a
    // queue of that family, so a game that moves its presents to another family ends the recording.
    if (!nv12.Built()) {
        if (!TargetGameDevice(queue, /*announce=*/false).Report()) return false;
    } else if (const std::optional<std::uint32_t> family = devices.QueueFamily(watch.Device(), queue);
               family && static_cast<std::int32_t>(*family) != converterTarget.queueFamily) {
        return CaptureStatus::Failed("[Recorder] ERROR: the game now presents from queue family %u, not %d: the "
                                     "capture's commands cannot go to that queue\n",
                                     *family, converterTarget.queueFamily)
            .Report();
    }
    if (!nv12.Init().Report()) return false;
    // New images replace the slots' readback buffers, which the frames handed on may still be read from.
    if (nv12.NeedsNewImages(width, height)) handOver.Drain();
    return nv12.EnsureIntermediate(width, height).Report();
}

Frame VulkanCapture::TakeEncoderFrame()
{
    Frame frame(av_frame_alloc());
    if (!frame) return nullptr;
    frame->format = AV_PIX_FMT_VULKAN;
    frame->width = static_cast<int>(video.Width());
    frame->height = static_cast<int>(video.Height());
    if (av_hwframe_get_buffer(video.FramesContext(), frame.get(), 0) < 0) return nullptr;  // none free
    return frame;
}

bool VulkanCapture::SubmitConversion(VkQueue queue, std::uint32_t imageIndex, const VkPresentInfoKHR* presentInfo,
                                     VkSemaphore* waitSemaphoreOut)
{
    // The conversion consumes the present's wait semaphores. When there are some, it signals them all
    // again and the present goes on unchanged: every layer between the game and the driver then sees each
    // semaphore signalled and waited in turn, which a present waiting, inside the driver, on a semaphore of
    // ours would hide from them. A present without any waits on the image's capture semaphore instead.
    std::span<const VkSemaphore> signalled(presentInfo->pWaitSemaphores, presentInfo->waitSemaphoreCount);
    VkSemaphore captureSemaphore = VK_NULL_HANDLE;
    if (signalled.empty()) {
        if (!watch.RenewSemaphore(imageIndex, &captureSemaphore).Report()) return false;
        signalled = std::span(&captureSemaphore, 1);
    }
    if (!nv12.RecordAndSubmit(queue, watch.Image(imageIndex), nv12.Planes(), presentInfo, signalled).Report())
        return false;
    if (captureSemaphore != VK_NULL_HANDLE) *waitSemaphoreOut = captureSemaphore;
    return true;
}

void VulkanCapture::EndPendingFrameAt(std::int64_t nowNs)
{
    // By the wall clock frames come as fast as the game presents, often far closer than the nominal
    // duration: a frame that kept it would overlap the frames after it, and the muxer, which ends the
    // track at the latest end of any frame, would then let the video run on past its sound.
    if (fps > 0) return;
    handOver.EndPendingAt(WallClockPts(nowNs, clock.firstFrameTime, clock.lastPts));
}

void VulkanCapture::StampAndKeepFrame(Frame frame, std::int64_t presentedAt)
{
    if (!clock.firstFrameTaken) {
        clock.firstFrameTime = presentedAt;
        clock.firstFrameTaken = true;
    }
    const std::int64_t index = frameIndex.load(std::memory_order_relaxed);
    const std::int64_t pts =
        fps > 0 ? FixedRatePts(fps, index) : WallClockPts(presentedAt, clock.firstFrameTime, clock.lastPts);
    if (frameCallback) frameCallback(index, pts);

    frameIndex.store(index + 1, std::memory_order_relaxed);
    clock.lastPts = pts;
    handOver.Keep(std::move(frame), pts, FrameDuration(fps), static_cast<int>(nv12.LastSlot()));
}

}  // namespace kv::capture
