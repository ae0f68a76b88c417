// The hand-over from the game's device to FFmpeg's: the read-back NV12 pixels are uploaded into an encoder
// frame by FFmpeg's own transfer, on the device that owns the frame.
#include <atomic>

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

namespace kv::capture {

namespace {

// Whether ReportUploadFailureOnce has printed its one line of the process.
std::atomic<bool> g_UploadFailureShown{false};

CaptureStatus UploadFailed(int result)
{
    return CaptureStatus::Failed("[Recorder] [NV12] ERROR: av_hwframe_transfer_data failed: %d\n", result);
}

// A frame of our own memory: a mapping of another device's memory is not the host memory FFmpeg may
// import into its device for the upload.
int EnsureUploadFrame(Frame& frame, int width, int height)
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

// The encoder frame's device and its vkWaitSemaphores; null when FFmpeg's device does not offer it.
PFN_vkWaitSemaphores WaitSemaphoresOf(const AVHWFramesContext* frames, VkDevice* device)
{
    const auto* vulkan = static_cast<const AVVulkanDeviceContext*>(frames->device_ctx->hwctx);
    auto getDeviceProcAddr =
        reinterpret_cast<PFN_vkGetDeviceProcAddr>(vulkan->get_proc_addr(vulkan->inst, "vkGetDeviceProcAddr"));
    *device = vulkan->act_dev;
    return getDeviceProcAddr != nullptr
        ? reinterpret_cast<PFN_vkWaitSemaphores>(getDeviceProcAddr(vulkan->act_dev, "vkWaitSemaphores"))
        : nullptr;
}

}  // namespace

// FFmpeg's upload returns once it is submitted and may read the source memory until it has run, without
// holding a reference to it. The point it reaches on the encoder frame's own timeline semaphores marks the
// source free again; the source is used again only two hand-overs later, by when that is long past.
int UploadSource::Remember(AVFrame* encoderFrame)
{
    framesContext.reset(av_buffer_ref(encoderFrame->hw_frames_ctx));
    if (!framesContext) return AVERROR(ENOMEM);
    auto* frames = reinterpret_cast<AVHWFramesContext*>(framesContext->data);
    auto* framesVulkan = static_cast<AVVulkanFramesContext*>(frames->hwctx);
    auto* vulkanFrame = reinterpret_cast<AVVkFrame*>(encoderFrame->data[0]);
    framesVulkan->lock_frame(frames, vulkanFrame);
    semaphores.clear();
    values.clear();
    for (int i = 0; i < AV_NUM_DATA_POINTERS && vulkanFrame->img[i] != VK_NULL_HANDLE; ++i) {
        semaphores.push_back(vulkanFrame->sem[i]);
        values.push_back(vulkanFrame->sem_value[i]);
    }
    framesVulkan->unlock_frame(frames, vulkanFrame);
    return 0;
}

int UploadSource::WaitUntilFree()
{
    if (semaphores.empty()) return 0;
    VkDevice device = VK_NULL_HANDLE;
    const PFN_vkWaitSemaphores waitSemaphores =
        WaitSemaphoresOf(reinterpret_cast<const AVHWFramesContext*>(framesContext->data), &device);
    if (waitSemaphores == nullptr) return AVERROR(ENOSYS);
    VkSemaphoreWaitInfo waitInfo{VK_STRUCTURE_TYPE_SEMAPHORE_WAIT_INFO};
    waitInfo.semaphoreCount = static_cast<std::uint32_t>(semaphores.size());
    waitInfo.pSemaphores = semaphores.data();
    waitInfo.pValues = values.data();
    const VkResult result = waitSemaphores(device, &waitInfo, UINT64_MAX);
    semaphores.clear();
    values.clear();
    return result == VK_SUCCESS ? 0 : AVERROR_EXTERNAL;
}

void UploadSource::reset()
{
    WaitUntilFree();
    frame.reset();
    framesContext.reset();
}

CaptureStatus Nv12Converter::CopyToEncoderFrame(std::size_t slot, AVFrame* encoderFrame)
{
    WaitForConversion(slot);
    if (!intermediate || encoderFrame == nullptr || encoderFrame->width != static_cast<int>(intermediate->width) ||
        encoderFrame->height != static_cast<int>(intermediate->height))
        return UploadFailed(AVERROR(EINVAL));
    IntermediateObjects& sized = *intermediate;
    const SlotReadback& readback = sized.readbacks[slot];
    const std::uint8_t* readbackData = readback.data;

    if (!sized.readbackCoherent) {
        VkMappedMemoryRange range{VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE};
        range.memory = readback.memory;
        range.size = VK_WHOLE_SIZE;
        vkInvalidateMappedMemoryRanges(GameDevice(), 1, &range);
    }

    // Two sources in turn: this hand-over never waits for the upload it starts, only for the one before
    // last, which has normally run long ago.
    UploadSource& source = sized.uploadSources[sized.nextUploadSource];
    sized.nextUploadSource = (sized.nextUploadSource + 1) % sized.uploadSources.size();
    if (int result = source.WaitUntilFree(); result < 0) return UploadFailed(result);
    if (int result = EnsureUploadFrame(source.frame, encoderFrame->width, encoderFrame->height); result < 0)
        return UploadFailed(result);

    const Nv12Layout layout(sized.width, sized.height);
    av_image_copy_plane(source.frame->data[0], source.frame->linesize[0], readbackData, static_cast<int>(layout.width),
                        static_cast<int>(layout.width), static_cast<int>(layout.height));
    av_image_copy_plane(source.frame->data[1], source.frame->linesize[1], readbackData + layout.uvOffset,
                        static_cast<int>(layout.chromaWidth * 2), static_cast<int>(layout.chromaWidth * 2),
                        static_cast<int>(layout.chromaHeight));
    if (int result = av_hwframe_transfer_data(encoderFrame, source.frame.get(), 0); result < 0)
        return UploadFailed(result);
    if (int result = source.Remember(encoderFrame); result < 0) return UploadFailed(result);
    return {};
}

bool ReportUploadFailureOnce(const CaptureStatus& status)
{
    if (!status.Ok() && !g_UploadFailureShown.exchange(true)) return status.Report();
    return status.Ok();
}

bool FramesAreMultiplane(const AVBufferRef* hwFramesContext)
{
    if (hwFramesContext == nullptr) return false;
    const auto* frames = reinterpret_cast<const AVHWFramesContext*>(hwFramesContext->data);
    if (frames->format != AV_PIX_FMT_VULKAN) return false;
    // FFmpeg fills one format per image: a second one means one image per plane.
    const auto* vulkan = static_cast<const AVVulkanFramesContext*>(frames->hwctx);
    return av_pix_fmt_count_planes(frames->sw_format) > 1 && vulkan->format[1] == VK_FORMAT_UNDEFINED;
}

}  // namespace kv::capture
