/*
 * Runs a frame through the converter as the capture path does, against a plain image standing for
 * the swapchain image. The rig's public fields are handed to the converter by address, so the size
 * and format written by Present are what Init and EnsureIntermediate read. Calls go Present, then
 * ConvertPresented, then ReadBack, which Convert chains. ReadBack reads the converter's private
 * read-back buffer through Nv12TestAccess.
 */
#include "nv12_test_rig.h"

#include <cstring>

#include "capture/nv12_layout.h"
#include "nv12_test_access.h"

namespace {

// Makes a binary semaphore, unsignalled at creation; the constructor makes one for the rendered
// signal and one for the capture signal.
kv::vulkan::OwnedSemaphore CreateSemaphore(VkDevice device)
{
    VkSemaphoreCreateInfo info{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
    kv::vulkan::OwnedSemaphore semaphore;
    if (vkCreateSemaphore(device, &info, nullptr, semaphore.Put(device)) != VK_SUCCESS) semaphore.Forget();
    return semaphore;
}

}  // namespace

Nv12TestRig::Nv12TestRig(VulkanTestDevice& vulkan) : vulkan_(vulkan)
{
    gameDevice = vulkan.Device();
    graphicsQueueFamily = static_cast<std::int32_t>(vulkan.QueueFamily());
    memoryProperties = vulkan.MemoryProperties();
    // The converter keeps these addresses, not values, so the fields must outlive it; converter is
    // declared after them and is destroyed first.
    converter.SetLink(
        {&gameDevice, &graphicsQueueFamily, &memoryProperties, &swapchainWidth, &swapchainHeight, &swapchainFormat});
    renderedSemaphore_ = CreateSemaphore(vulkan.Device());
    captureSemaphore_ = CreateSemaphore(vulkan.Device());
}

Nv12TestRig::~Nv12TestRig()
{
    // The conversion's fence is waited on before Destroy, so no converter object is destroyed
    // while the queue still uses it.
    converter.WaitForConversion();
    converter.Destroy();
    // The stand-ins' owners destroy them once the queue is done with them.
    vkQueueWaitIdle(vulkan_.Queue());
}

void Nv12TestRig::DestroySwapchainImage()
{
    swapchainImage_.reset();
    swapchainMemory_.reset();
}

Nv12Bytes Nv12TestRig::Convert(const RgbaImage& image, bool multiplane, VkFormat swapchainFormat)
{
    Present(image, swapchainFormat);
    // When a step fails, the result is an empty Nv12Bytes with width and height 0.
    if (!ConvertPresented(multiplane)) return {};
    return ReadBack();
}

void Nv12TestRig::Present(const RgbaImage& image, VkFormat swapchainFormat, bool waitSemaphore)
{
    const VkDevice device = vulkan_.Device();
    bool fresh = false;
    // The image is made again when none exists yet or when the picture's size or format differs
    // from the last one presented; otherwise it is reused and refilled.
    if (swapchainImage_ == VK_NULL_HANDLE || image.width != swapchainWidth || image.height != swapchainHeight ||
        swapchainFormat != this->swapchainFormat) {
        // Earlier submissions, such as the converter's reads, may still use the old image, so the
        // queue is drained before the image is destroyed.
        vkQueueWaitIdle(vulkan_.Queue());
        DestroySwapchainImage();
        VkImageCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
        info.imageType = VK_IMAGE_TYPE_2D;
        info.format = swapchainFormat;
        info.extent = {image.width, image.height, 1};
        info.mipLevels = 1;
        info.arrayLayers = 1;
        info.samples = VK_SAMPLE_COUNT_1_BIT;
        info.tiling = VK_IMAGE_TILING_OPTIMAL;
        info.usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
        info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
        if (vkCreateImage(device, &info, nullptr, swapchainImage_.Put(device)) != VK_SUCCESS) swapchainImage_.Forget();
        VkMemoryRequirements requirements;
        vkGetImageMemoryRequirements(device, swapchainImage_, &requirements);
        VkMemoryAllocateInfo alloc{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
        alloc.allocationSize = requirements.size;
        alloc.memoryTypeIndex = kv::capture::FindMemoryType(memoryProperties, requirements.memoryTypeBits);
        if (vkAllocateMemory(device, &alloc, nullptr, swapchainMemory_.Put(device)) != VK_SUCCESS)
            swapchainMemory_.Forget();
        vkBindImageMemory(device, swapchainImage_, swapchainMemory_, 0);
        swapchainWidth = image.width;
        swapchainHeight = image.height;
        this->swapchainFormat = swapchainFormat;
        fresh = true;
    }

    // A BGRA swapchain holds the same picture with red and blue swapped in memory.
    VulkanTestDevice::HostBuffer staging =
        vulkan_.CreateHostBuffer(image.pixels.size(), VK_BUFFER_USAGE_TRANSFER_SRC_BIT);
    std::memcpy(staging.data, image.pixels.data(), image.pixels.size());
    if (swapchainFormat == VK_FORMAT_B8G8R8A8_UNORM || swapchainFormat == VK_FORMAT_B8G8R8A8_SRGB) {
        auto* bytes = static_cast<std::uint8_t*>(staging.data);
        // Swaps bytes 0 and 2 of every 4-byte pixel; green and alpha keep their places.
        for (std::size_t i = 0; i < image.pixels.size(); i += 4) std::swap(bytes[i], bytes[i + 2]);
    }

    vulkan_.RunCommands(
        [&](VkCommandBuffer commandBuffer) {
            VkImageMemoryBarrier barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
            barrier.srcAccessMask = 0;
            barrier.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
            // A new image has no contents to keep; a reused one was left in the present layout by
            // the previous Present.
            barrier.oldLayout = fresh ? VK_IMAGE_LAYOUT_UNDEFINED : VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
            barrier.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
            barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
            barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
            barrier.image = swapchainImage_;
            barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
            // There is no access in the source mask: the copy only has to wait for earlier
            // commands to finish with the image.
            vkCmdPipelineBarrier(commandBuffer, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0,
                                 0, nullptr, 0, nullptr, 1, &barrier);
            VkBufferImageCopy region{};
            region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
            region.imageExtent = {image.width, image.height, 1};
            vkCmdCopyBufferToImage(commandBuffer, staging.buffer, swapchainImage_, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                                   1, &region);
            // As a game leaves its image for the present: the semaphore carries the writes.
            barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
            barrier.dstAccessMask = 0;
            barrier.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
            barrier.newLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
            vkCmdPipelineBarrier(commandBuffer, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, 0,
                                 0, nullptr, 0, nullptr, 1, &barrier);
        },
        waitSemaphore ? renderedSemaphore_.get() : VK_NULL_HANDLE);
    // Remembered so that ConvertPresented gives the converter a wait on the rendered semaphore
    // only when this Present signalled it.
    waitOnRendered_ = waitSemaphore;
}

bool Nv12TestRig::ConvertPresented(bool multiplane)
{
    converter.UseMultiplane(multiplane);
    // A target of 0 follows the swapchain: with no target and a 64x48 swapchain, the intermediate
    // is 64x48.
    const std::uint32_t width = targetWidth != 0 ? targetWidth : swapchainWidth;
    const std::uint32_t height = targetHeight != 0 ? targetHeight : swapchainHeight;
    // Each Report prints a failed step's line as the frame path does, and the steps after it are
    // skipped.
    if (!converter.Init().Report() || !converter.EnsureIntermediate(width, height).Report()) return false;
    converter.WaitForConversion();  // the pending-frame hand-over's fence wait
    if (!converter.BindPlanes().Report()) return false;

    // Plain handles are held in locals, since presentInfo and the span keep their addresses until
    // RecordAndSubmit returns.
    const VkSemaphore renderedSemaphore = renderedSemaphore_;
    VkPresentInfoKHR presentInfo{VK_STRUCTURE_TYPE_PRESENT_INFO_KHR};
    if (waitOnRendered_) {
        presentInfo.waitSemaphoreCount = 1;
        presentInfo.pWaitSemaphores = &renderedSemaphore;
    }
    const VkSemaphore captureSemaphore = captureSemaphore_;
    if (!converter
             .RecordAndSubmit(vulkan_.Queue(), swapchainImage_, converter.Planes(), &presentInfo,
                              std::span(&captureSemaphore, 1))
             .Report())
        return false;

    // The present waits on the capture semaphore; an empty batch consumes it the same way.
    const VkPipelineStageFlags stage = VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT;
    VkSubmitInfo present{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    present.waitSemaphoreCount = 1;
    present.pWaitSemaphores = &captureSemaphore;
    present.pWaitDstStageMask = &stage;
    // There is no fence here; ReadBack waits on the converter's own fence instead.
    vkQueueSubmit(vulkan_.Queue(), 1, &present, VK_NULL_HANDLE);
    return true;
}

Nv12Bytes Nv12TestRig::ReadBack()
{
    // The planes are read only after the conversion's fence, so the GPU's writes to the read-back
    // memory are complete.
    converter.WaitForConversion();
    const kv::capture::Nv12TestAccess internals(converter);
    // The layout is rebuilt from the intermediate's size, not the swapchain's, since that is what
    // the converter wrote.
    const kv::capture::Nv12Layout layout(internals.intermediate->width, internals.intermediate->height);
    Nv12Bytes out;
    out.width = layout.width;
    out.height = layout.height;
    const std::uint8_t* data = internals.LastReadback();
    out.y.assign(data, data + std::size_t{layout.width} * layout.height);
    // The chroma plane starts at uvOffset and holds chromaWidth x chromaHeight pairs of Cb and Cr,
    // copied with nothing beyond them.
    out.uv.assign(data + layout.uvOffset,
                  data + layout.uvOffset + std::size_t{layout.chromaWidth} * layout.chromaHeight * 2);
    return out;
}
