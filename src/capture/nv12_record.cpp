// One conversion: blit the presented image into the intermediate image, convert it into the NV12 planes,
// copy the planes into the readback buffer, all in one command buffer on the game's present queue.
#include <vector>

#include "capture/nv12_converter.h"

extern "C" {
#include <libavutil/hwcontext_vulkan.h>
}

#include "capture/nv12_layout.h"
#include "capture/swapchain_format.h"

namespace kv::capture {

namespace {

// Builds a barrier for mip level 0 and array layer 0 of one aspect of `image`, with no queue
// family ownership transfer; every image this file touches has just that one subresource.
VkImageMemoryBarrier ImageBarrier(VkImage image, VkImageAspectFlags aspect, VkAccessFlags srcAccess,
                                  VkAccessFlags dstAccess, VkImageLayout oldLayout, VkImageLayout newLayout)
{
    VkImageMemoryBarrier barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    barrier.srcAccessMask = srcAccess;
    barrier.dstAccessMask = dstAccess;
    barrier.oldLayout = oldLayout;
    barrier.newLayout = newLayout;
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = image;
    barrier.subresourceRange = {aspect, 0, 1, 0, 1};
    return barrier;
}

// Records image barriers only, with no dependency flags and no global or buffer memory barriers;
// `count` must not exceed the array behind `barriers`.
void Barriers(VkCommandBuffer commandBuffer, VkPipelineStageFlags srcStages, VkPipelineStageFlags dstStages,
              const VkImageMemoryBarrier* barriers, std::uint32_t count)
{
    vkCmdPipelineBarrier(commandBuffer, srcStages, dstStages, 0, 0, nullptr, 0, nullptr, count, barriers);
}

// The blit covers the whole source and the whole destination from the origin, so differing sizes
// scale the picture: 2560x1440 into 1280x720 halves each axis.
VkImageBlit WholeImageBlit(std::int32_t srcWidth, std::int32_t srcHeight, std::int32_t dstWidth, std::int32_t dstHeight)
{
    VkImageBlit blit{};
    blit.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    blit.srcOffsets[1] = {srcWidth, srcHeight, 1};
    blit.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    blit.dstOffsets[1] = {dstWidth, dstHeight, 1};
    return blit;
}

// A copy does not scale, so both images must be at least `width` x `height`; source and
// destination offsets both stay at the origin.
VkImageCopy WholeImageCopy(std::uint32_t width, std::uint32_t height)
{
    VkImageCopy copy{};
    copy.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    copy.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    copy.extent = {width, height, 1};
    return copy;
}

// Puts the failing call's name and its VkResult value into the capture's error line.
CaptureStatus CallFailed(const char* call, VkResult result)
{
    return CaptureStatus::Failed("[Recorder] [NV12] ERROR: %s failed: %d\n", call, static_cast<int>(result));
}

}  // namespace

// Does nothing before the objects are built or when the slot has nothing in flight. It waits
// without a timeout, then clears `submitted`, so a second call for the same slot returns at once.
// `slot` must be below kSlotCount.
void Nv12Converter::WaitForConversion(std::size_t slot)
{
    if (!built) return;
    ConversionSlot& conversion = built->slots[slot];
    if (!conversion.submitted) return;
    const VkFence submitted = conversion.fence;
    vkWaitForFences(GameDevice(), 1, &submitted, VK_TRUE, UINT64_MAX);
    conversion.submitted = false;
}

void Nv12Converter::WaitForConversion()
{
    // Waits for every slot in turn, so that no conversion is still on the GPU when it returns.
    for (std::size_t slot = 0; slot < kSlotCount; ++slot) WaitForConversion(slot);
}

// Fills the intermediate image from the presented image, by copy, blit, or copy then blit. Returns
// whether the shader must read the intermediate's channels blue first. That is true only on the
// Copy path for a format that is not in RGBA order, because a copy keeps the bytes as they are.
bool Nv12Converter::RecordSourceCopy(VkCommandBuffer commandBuffer, VkImage swapchainImage)
{
    const auto sourceWidth = static_cast<std::int32_t>(*capture.swapchainWidth);
    const auto sourceHeight = static_cast<std::int32_t>(*capture.swapchainHeight);
    const IntermediateObjects& sized = *intermediate;
    const VkImage intermediateImage = sized.image;
    const VkImage sourceCopyImage = sized.sourceCopy ? sized.sourceCopy->image.get() : VK_NULL_HANDLE;
    const auto width = static_cast<std::int32_t>(sized.width);
    const auto height = static_cast<std::int32_t>(sized.height);
    // The path depends on the swapchain format and on whether the intermediate's size differs from
    // the swapchain's.
    const SourcePath path = ChooseSourcePath(*capture.swapchainFormat, sourceWidth != width || sourceHeight != height);

    // The source stage is the transfer stage, inside the present semaphores' wait scope, so the layout
    // transitions happen after the game's rendering has signalled them.
    VkImageMemoryBarrier toTransfer[3];
    // Between one and three barriers: the swapchain image always, the intermediate on its first
    // use, and the source copy only on the CopyThenBlit path.
    std::uint32_t toTransferCount = 0;
    toTransfer[toTransferCount++] =
        ImageBarrier(swapchainImage, VK_IMAGE_ASPECT_COLOR_BIT, VK_ACCESS_MEMORY_READ_BIT, VK_ACCESS_TRANSFER_READ_BIT,
                     VK_IMAGE_LAYOUT_PRESENT_SRC_KHR, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    // After the first frame, RecordReadback leaves the intermediate in TRANSFER_DST_OPTIMAL. The
    // UNDEFINED transition is needed only before `initialized` is set, and it would discard the
    // image's contents.
    if (!sized.initialized) {
        toTransfer[toTransferCount++] =
            ImageBarrier(intermediateImage, VK_IMAGE_ASPECT_COLOR_BIT, 0, VK_ACCESS_TRANSFER_WRITE_BIT,
                         VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    }
    if (path == SourcePath::CopyThenBlit) {
        // Overwritten whole every frame: its old contents need not survive the transition.
        toTransfer[toTransferCount++] =
            ImageBarrier(sourceCopyImage, VK_IMAGE_ASPECT_COLOR_BIT, VK_ACCESS_TRANSFER_READ_BIT,
                         VK_ACCESS_TRANSFER_WRITE_BIT, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    }
    Barriers(commandBuffer, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, toTransfer,
             toTransferCount);

    // Starts as the presented image; only CopyThenBlit switches the blit source to the copy.
    VkImage blitSource = swapchainImage;
    switch (path) {
    case SourcePath::Copy: {
        const VkImageCopy copy = WholeImageCopy(sized.width, sized.height);
        vkCmdCopyImage(commandBuffer, swapchainImage, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, intermediateImage,
                       VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &copy);
        // No blit on this path, so whether blue comes first depends only on the source format's
        // channel order.
        return !CaptureFormatTraits(*capture.swapchainFormat)->rgbaOrder;
    }
    case SourcePath::CopyThenBlit: {
        // Copies the full swapchain size into the source copy; the blit below then scales that
        // copy to the intermediate's size.
        const VkImageCopy copy = WholeImageCopy(*capture.swapchainWidth, *capture.swapchainHeight);
        vkCmdCopyImage(commandBuffer, swapchainImage, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, sourceCopyImage,
                       VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &copy);
        // Makes the copy's writes visible to the blit's reads and moves the source copy into a
        // layout a blit can read from.
        const VkImageMemoryBarrier copied = ImageBarrier(
            sourceCopyImage, VK_IMAGE_ASPECT_COLOR_BIT, VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_TRANSFER_READ_BIT,
            VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
        Barriers(commandBuffer, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, &copied, 1);
        blitSource = sourceCopyImage;
        break;
    }
    case SourcePath::Blit:
        break;
    }
    // Nearest filtering picks source texels without blending them. A blit converts between
    // formats, so the intermediate's channels come out in its own order, and that is why this path
    // returns false.
    const VkImageBlit blit = WholeImageBlit(sourceWidth, sourceHeight, width, height);
    vkCmdBlitImage(commandBuffer, blitSource, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, intermediateImage,
                   VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &blit, VK_FILTER_NEAREST);
    return false;
}

// The libavutil frame holds either one multi-planar image (`img[1]` null) addressed by plane
// aspects, or two images, luma then chroma, addressed by the colour aspect.
void Nv12Converter::RecordConversion(VkCommandBuffer commandBuffer, AVVkFrame* frame, bool blueFirst)
{
    const VkImage intermediateImage = intermediate->image;
    const std::uint32_t imageCount = frame->img[1] == VK_NULL_HANDLE ? 1 : 2;
    const VkImageAspectFlags frameAspect =
        imageCount == 1 ? VK_IMAGE_ASPECT_PLANE_0_BIT | VK_IMAGE_ASPECT_PLANE_1_BIT : VK_IMAGE_ASPECT_COLOR_BIT;
    VkImageMemoryBarrier toCompute[3];
    toCompute[0] =
        ImageBarrier(intermediateImage, VK_IMAGE_ASPECT_COLOR_BIT, VK_ACCESS_TRANSFER_WRITE_BIT,
                     VK_ACCESS_SHADER_READ_BIT, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_GENERAL);
    for (std::uint32_t i = 0; i < imageCount; ++i) {
        // Source access is 0 because the shader overwrites the planes whole. The old layout comes
        // from `frame->layout`, which RecordAndSubmit sets after each submission.
        toCompute[1 + i] = ImageBarrier(frame->img[i], frameAspect, 0, VK_ACCESS_SHADER_WRITE_BIT, frame->layout[i],
                                        VK_IMAGE_LAYOUT_GENERAL);
    }
    // The compute stage waits for the copy or blit that wrote the intermediate.
    Barriers(commandBuffer, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, toCompute,
             1 + imageCount);

    const BuiltObjects& objects = *built;
    vkCmdBindPipeline(commandBuffer, VK_PIPELINE_BIND_POINT_COMPUTE, objects.pipeline);
    vkCmdBindDescriptorSets(commandBuffer, VK_PIPELINE_BIND_POINT_COMPUTE, objects.pipelineLayout, 0, 1,
                            &objects.descriptorSet, 0, nullptr);
    // The push constant is 1 for blue-first data and 0 otherwise.
    const std::uint32_t order = blueFirst ? 1 : 0;
    vkCmdPushConstants(commandBuffer, objects.pipelineLayout, VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof(order), &order);
    // One invocation per 2x2 block, in whole 8x8 groups of blocks, rounded up; the shader skips the
    // invocations beyond the image.
    const Nv12Layout blocks(intermediate->width, intermediate->height);
    // For 1920x1080 the chroma is 960x540, so the dispatch is (967/8, 547/8) = 120x68 groups. For
    // an odd width of 1281 the chroma is 641 wide, giving 81 groups across.
    vkCmdDispatch(commandBuffer, (blocks.chromaWidth + 7) / 8, (blocks.chromaHeight + 7) / 8, 1);
}

// Returns the intermediate and the swapchain image to the layouts the next frame and the present
// expect. It then copies the luma plane and the interleaved chroma plane into `readbackBuffer` as
// Nv12Layout places them.
void Nv12Converter::RecordReadback(VkCommandBuffer commandBuffer, VkBuffer readbackBuffer, VkImage swapchainImage,
                                   AVVkFrame* frame)
{
    const VkImage intermediateImage = intermediate->image;
    const Nv12Layout size(intermediate->width, intermediate->height);
    const std::uint32_t imageCount = frame->img[1] == VK_NULL_HANDLE ? 1 : 2;
    const VkImageAspectFlags frameAspect =
        imageCount == 1 ? VK_IMAGE_ASPECT_PLANE_0_BIT | VK_IMAGE_ASPECT_PLANE_1_BIT : VK_IMAGE_ASPECT_COLOR_BIT;

    // The planes go on to the read-back copy; the next frame's barrier takes them from there to GENERAL.
    VkImageMemoryBarrier afterCompute[4];
    // Leaving the intermediate in TRANSFER_DST_OPTIMAL lets the next frame write into it without a
    // transition from UNDEFINED.
    afterCompute[0] =
        ImageBarrier(intermediateImage, VK_IMAGE_ASPECT_COLOR_BIT, VK_ACCESS_SHADER_READ_BIT,
                     VK_ACCESS_TRANSFER_WRITE_BIT, VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    // Destination access is 0: the present that follows is ordered by semaphores, not by this
    // barrier.
    afterCompute[1] = ImageBarrier(swapchainImage, VK_IMAGE_ASPECT_COLOR_BIT, VK_ACCESS_TRANSFER_READ_BIT, 0,
                                   VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR);
    for (std::uint32_t i = 0; i < imageCount; ++i) {
        afterCompute[2 + i] =
            ImageBarrier(frame->img[i], frameAspect, VK_ACCESS_SHADER_WRITE_BIT, VK_ACCESS_TRANSFER_READ_BIT,
                         VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    }
    // The source stages cover the transfer that read the swapchain image and the compute shader
    // that wrote the planes. The copies below wait for both.
    Barriers(commandBuffer, VK_PIPELINE_STAGE_TRANSFER_BIT | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
             VK_PIPELINE_STAGE_TRANSFER_BIT, afterCompute, 2 + imageCount);

    // A row length and image height of zero mean the rows are tightly packed. For 1920x1080 the
    // luma plane takes 2073600 bytes and the chroma plane, at 2 bytes per texel, takes 960*540*2 =
    // 1036800 bytes from uvOffset 2073600.
    VkBufferImageCopy planes[2]{};
    planes[0].bufferOffset = 0;
    planes[0].imageSubresource = {imageCount == 1 ? VK_IMAGE_ASPECT_PLANE_0_BIT : VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    planes[0].imageExtent = {size.width, size.height, 1};
    planes[1].bufferOffset = size.uvOffset;
    planes[1].imageSubresource = {imageCount == 1 ? VK_IMAGE_ASPECT_PLANE_1_BIT : VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    planes[1].imageExtent = {size.chromaWidth, size.chromaHeight, 1};
    vkCmdCopyImageToBuffer(commandBuffer, frame->img[0], VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, readbackBuffer, 1,
                           &planes[0]);
    // `img[imageCount - 1]` is `img[0]` with plane 1's aspect for a single image, or `img[1]` for
    // two images.
    vkCmdCopyImageToBuffer(commandBuffer, frame->img[imageCount - 1], VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                           readbackBuffer, 1, &planes[1]);

    // A fence makes device writes available, not visible to the host: that takes this barrier.
    VkBufferMemoryBarrier toHost{VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER};
    toHost.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    toHost.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
    toHost.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    toHost.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    toHost.buffer = readbackBuffer;
    toHost.size = VK_WHOLE_SIZE;
    vkCmdPipelineBarrier(commandBuffer, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 0, nullptr, 1,
                         &toHost, 0, nullptr);
}

CaptureStatus Nv12Converter::Submit(ConversionSlot& slot, VkQueue queue, const VkPresentInfoKHR* presentInfo,
                                    std::span<const VkSemaphore> signalSemaphores)
{
    // The fence is reset before the submit so that it signals only for this conversion. When the
    // reset fails, nothing is submitted.
    const VkFence done = slot.fence;
    if (VkResult result = vkResetFences(GameDevice(), 1, &done); result != VK_SUCCESS)
        return CallFailed("vkResetFences", result);
    // The conversion consumes the present's wait semaphores; the present then waits on what it signals.
    const std::vector<VkPipelineStageFlags> waitStages(presentInfo->waitSemaphoreCount,
                                                       VK_PIPELINE_STAGE_ALL_COMMANDS_BIT);
    VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    submit.waitSemaphoreCount = presentInfo->waitSemaphoreCount;
    submit.pWaitSemaphores = presentInfo->pWaitSemaphores;
    // With no wait semaphores the mask pointer stays null.
    submit.pWaitDstStageMask = waitStages.empty() ? nullptr : waitStages.data();
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &slot.commandBuffer;
    submit.signalSemaphoreCount = static_cast<std::uint32_t>(signalSemaphores.size());
    submit.pSignalSemaphores = signalSemaphores.data();
    // The fence signals when the command buffer completes; WaitForConversion waits on it.
    if (VkResult result = vkQueueSubmit(queue, 1, &submit, done); result != VK_SUCCESS)
        return CallFailed("vkQueueSubmit", result);
    return {};
}

// The order is: wait for the slot, record the source copy, the conversion and the readback,
// submit, and only then update the shared state. On any failure it returns early, so `nextSlot`,
// `initialized` and the frame's layouts stay as they were, and the same slot is used again next
// time.
CaptureStatus Nv12Converter::RecordAndSubmit(VkQueue queue, VkImage swapchainImage, AVVkFrame* frame,
                                             const VkPresentInfoKHR* presentInfo,
                                             std::span<const VkSemaphore> signalSemaphores)
{
    // The slot's last conversion was submitted kSlotCount presents ago and has normally been waited for
    // by its hand-over; re-recording a command buffer still on the GPU is invalid.
    BuiltObjects& objects = *built;
    const std::size_t index = objects.nextSlot;
    ConversionSlot& slot = objects.slots[index];
    WaitForConversion(index);

    VkCommandBufferBeginInfo beginInfo{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    beginInfo.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    if (VkResult result = vkBeginCommandBuffer(slot.commandBuffer, &beginInfo); result != VK_SUCCESS)
        return CallFailed("vkBeginCommandBuffer", result);
    const bool blueFirst = RecordSourceCopy(slot.commandBuffer, swapchainImage);
    RecordConversion(slot.commandBuffer, frame, blueFirst);
    // Each slot reads back into its own buffer, so conversions in different slots write different
    // buffers.
    RecordReadback(slot.commandBuffer, intermediate->readbacks[index].buffer, swapchainImage, frame);
    if (VkResult result = vkEndCommandBuffer(slot.commandBuffer); result != VK_SUCCESS)
        return CallFailed("vkEndCommandBuffer", result);
    if (CaptureStatus status = Submit(slot, queue, presentInfo, signalSemaphores); !status.Ok()) return status;

    // What the command buffer did to the images counts only once it is on its way.
    slot.submitted = true;
    // After the last slot, `nextSlot` wraps to 0.
    objects.lastSlot = index;
    objects.nextSlot = (index + 1) % kSlotCount;
    // From now on RecordSourceCopy skips the intermediate's UNDEFINED transition.
    intermediate->initialized = true;
    const std::uint32_t imageCount = frame->img[1] == VK_NULL_HANDLE ? 1 : 2;
    // This matches the layout the readback barrier left the planes in. The next RecordConversion
    // transitions them from here to GENERAL.
    for (std::uint32_t i = 0; i < imageCount; ++i) frame->layout[i] = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    return {};
}

}  // namespace kv::capture
