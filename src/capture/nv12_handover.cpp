// The hand-over from the game's device to FFmpeg's: the read-back NV12 pixels are uploaded into an encoder
// frame by FFmpeg's own transfer, on the device that owns the frame.
#include <atomic>
#include <optional>

#include "capture/nv12_converter.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/hwcontext.h>
#include <libavutil/hwcontext_vulkan.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include "capture/nv12_layout.h"
#include "capture/step_times.h"
#include "tier0/dbg.h"

namespace {

// A failing upload fails for every frame; one message per process is enough to explain the recording.
std::atomic<bool> g_UploadErrorShown{false};

int ReportUploadError(int result)
{
    if (!g_UploadErrorShown.exchange(true))
        ConWarning("[Recorder] [NV12] ERROR: av_hwframe_transfer_data failed: %d\n", result);
    return result;
}

// A frame of our own memory: a mapping of another device's memory is not the host memory FFmpeg may
// import into its device for the upload.
int EnsureUploadFrame(kv::capture::OwnedAvFrame& frame, int width, int height)
{
    if (frame && (frame->width != width || frame->height != height)) frame.reset();
    if (frame) return 0;
    frame.reset(av_frame_alloc());
    if (!frame) return AVERROR(ENOMEM);
    frame->format = AV_PIX_FMT_NV12;
    frame->width = width;
    frame->height = height;
    return av_frame_get_buffer(frame.get(), 0);
}

// FFmpeg's upload returns once it is submitted and may read the source memory until it has run, without
// holding a reference to it. Waiting on the frame's own timeline semaphores, on FFmpeg's device, makes
// the source free for the next frame.
int WaitForUpload(AVFrame* encoderFrame)
{
    auto* frames = reinterpret_cast<AVHWFramesContext*>(encoderFrame->hw_frames_ctx->data);
    const auto* device = static_cast<const AVVulkanDeviceContext*>(frames->device_ctx->hwctx);
    auto* framesVulkan = static_cast<AVVulkanFramesContext*>(frames->hwctx);
    auto* vulkanFrame = reinterpret_cast<AVVkFrame*>(encoderFrame->data[0]);

    auto getDeviceProcAddr =
        reinterpret_cast<PFN_vkGetDeviceProcAddr>(device->get_proc_addr(device->inst, "vkGetDeviceProcAddr"));
    auto waitSemaphores = getDeviceProcAddr != nullptr
        ? reinterpret_cast<PFN_vkWaitSemaphores>(getDeviceProcAddr(device->act_dev, "vkWaitSemaphores"))
        : nullptr;
    if (waitSemaphores == nullptr) return AVERROR(ENOSYS);

    framesVulkan->lock_frame(frames, vulkanFrame);
    std::uint32_t count = 0;
    while (count < AV_NUM_DATA_POINTERS && vulkanFrame->img[count] != VK_NULL_HANDLE) ++count;
    VkSemaphoreWaitInfo waitInfo{VK_STRUCTURE_TYPE_SEMAPHORE_WAIT_INFO};
    waitInfo.semaphoreCount = count;
    waitInfo.pSemaphores = vulkanFrame->sem;
    waitInfo.pValues = vulkanFrame->sem_value;
    const VkResult result = waitSemaphores(device->act_dev, &waitInfo, UINT64_MAX);
    framesVulkan->unlock_frame(frames, vulkanFrame);
    return result == VK_SUCCESS ? 0 : AVERROR_EXTERNAL;
}

}  // namespace

int Nv12Converter::CopyToEncoderFrame(AVFrame* encoderFrame)
{
    WaitForConversion();
    if (readbackData == nullptr || encoderFrame == nullptr ||
        encoderFrame->width != static_cast<int>(intermediateWidth) ||
        encoderFrame->height != static_cast<int>(intermediateHeight))
        return ReportUploadError(AVERROR(EINVAL));

    if (!readbackCoherent) {
        VkMappedMemoryRange range{VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE};
        range.memory = readbackMemory;
        range.size = VK_WHOLE_SIZE;
        vkInvalidateMappedMemoryRanges(GameDevice(), 1, &range);
    }

    const kv::capture::Nv12Layout layout(intermediateWidth, intermediateHeight);
    if (int result = EnsureUploadFrame(uploadFrame, encoderFrame->width, encoderFrame->height); result < 0)
        return ReportUploadError(result);
    std::optional<kv::capture::StepTimer> timer(kv::capture::CaptureStep::ReadbackCopy);
    av_image_copy_plane(uploadFrame->data[0], uploadFrame->linesize[0], readbackData, static_cast<int>(layout.width),
                        static_cast<int>(layout.width), static_cast<int>(layout.height));
    av_image_copy_plane(uploadFrame->data[1], uploadFrame->linesize[1], readbackData + layout.uvOffset,
                        static_cast<int>(layout.chromaWidth * 2), static_cast<int>(layout.chromaWidth * 2),
                        static_cast<int>(layout.chromaHeight));

    timer.emplace(kv::capture::CaptureStep::Upload);
    if (int result = av_hwframe_transfer_data(encoderFrame, uploadFrame.get(), 0); result < 0)
        return ReportUploadError(result);
    timer.emplace(kv::capture::CaptureStep::UploadWait);
    if (int result = WaitForUpload(encoderFrame); result < 0) return ReportUploadError(result);
    return 0;
}

bool kv::capture::FramesAreMultiplane(const AVBufferRef* hwFramesContext)
{
    if (hwFramesContext == nullptr) return false;
    const auto* frames = reinterpret_cast<const AVHWFramesContext*>(hwFramesContext->data);
    if (frames->format != AV_PIX_FMT_VULKAN) return false;
    // FFmpeg fills one format per image: a second one means one image per plane.
    const auto* vulkan = static_cast<const AVVulkanFramesContext*>(frames->hwctx);
    return av_pix_fmt_count_planes(frames->sw_format) > 1 && vulkan->format[1] == VK_FORMAT_UNDEFINED;
}
