#include "renderer/renderer.h"

#include <algorithm>
#include <chrono>

#include "renderer/frame_pattern.h"
#include "renderer/presentation_surface.h"

namespace kv::host {
namespace {

constexpr std::size_t kFramesInFlight = 2;

bool Check(VkResult result, const char* what, std::string* error)
{
    if (result == VK_SUCCESS) return true;
    if (error) *error = std::string(what) + " failed: " + std::to_string(result);
    return false;
}

VkSurfaceFormatKHR ChooseFormat(const std::vector<VkSurfaceFormatKHR>& formats)
{
    // UNORM, so that the pixels the pattern writes are the values a copy out of the image reads.
    for (VkFormat wanted : {VK_FORMAT_B8G8R8A8_UNORM, VK_FORMAT_R8G8B8A8_UNORM}) {
        for (const VkSurfaceFormatKHR& format : formats) {
            if (format.format == wanted) return format;
        }
    }
    return formats.empty() ? VkSurfaceFormatKHR{VK_FORMAT_B8G8R8A8_UNORM, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR}
                           : formats.front();
}

VkImageMemoryBarrier ColourBarrier(VkImage image, VkAccessFlags from, VkAccessFlags to, VkImageLayout oldLayout,
                                   VkImageLayout newLayout)
{
    VkImageMemoryBarrier barrier{};
    barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    barrier.srcAccessMask = from;
    barrier.dstAccessMask = to;
    barrier.oldLayout = oldLayout;
    barrier.newLayout = newLayout;
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = image;
    barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    return barrier;
}

}  // namespace

Renderer::Renderer(const RendererOptions& options) : options_(options) {}

std::unique_ptr<Renderer> Renderer::Create(const RendererOptions& options, std::string* error)
{
    std::unique_ptr<Renderer> renderer(new Renderer(options));
    if (!renderer->Build(error)) return nullptr;
    renderer->thread_ = std::thread(&Renderer::PresentingThread, renderer.get());
    return renderer;
}

bool Renderer::Build(std::string* error)
{
    device_ = RenderDevice::Create(options_.validation, error);
    if (!device_) return false;
    const VkDevice device = device_->device;

    VkCommandPoolCreateInfo poolInfo{};

    poolInfo.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    poolInfo.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    poolInfo.queueFamilyIndex = device_->queueFamily;
    if (!Check(vkCreateCommandPool(device, &poolInfo, nullptr, &commandPool_), "vkCreateCommandPool", error))
        return false;

    slots_.resize(kFramesInFlight);
    for (FrameSlot& slot : slots_) {
        VkCommandBufferAllocateInfo allocateInfo{};
        allocateInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
        allocateInfo.commandPool = commandPool_;
        allocateInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
        allocateInfo.commandBufferCount = 1;
        VkFenceCreateInfo fenceInfo{};
        fenceInfo.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
        fenceInfo.flags = VK_FENCE_CREATE_SIGNALED_BIT;
        const VkSemaphoreCreateInfo semaphoreInfo{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO, nullptr, 0};
        if (!Check(vkAllocateCommandBuffers(device, &allocateInfo, &slot.commands), "vkAllocateCommandBuffers",
                   error) ||
            !Check(vkCreateFence(device, &fenceInfo, nullptr, &slot.done), "vkCreateFence", error) ||
            !Check(vkCreateSemaphore(device, &semaphoreInfo, nullptr, &slot.imageAcquired), "vkCreateSemaphore",
                   error)) {
            return false;
        }
    }

    std::uint32_t count = 0;
    vkGetPhysicalDeviceSurfaceFormatsKHR(device_->physicalDevice, device_->surface, &count, nullptr);
    std::vector<VkSurfaceFormatKHR> formats(count);
    vkGetPhysicalDeviceSurfaceFormatsKHR(device_->physicalDevice, device_->surface, &count, formats.data());
    surfaceFormat_ = ChooseFormat(formats);
    bgra_ = surfaceFormat_.format != VK_FORMAT_R8G8B8A8_UNORM;

    requestedWidth_ = options_.width;
    requestedHeight_ = options_.height;
    return CreateSwapchain(options_.width, options_.height, error);
}

Renderer::~Renderer()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
    if (!device_) return;
    const VkDevice device = device_->device;
    vkDeviceWaitIdle(device);
    DestroySwapchainObjects();
    if (swapchain_) vkDestroySwapchainKHR(device, swapchain_, nullptr);
    for (FrameSlot& slot : slots_) {
        if (slot.staging) vkDestroyBuffer(device, slot.staging, nullptr);
        if (slot.stagingMemory) vkFreeMemory(device, slot.stagingMemory, nullptr);
        if (slot.done) vkDestroyFence(device, slot.done, nullptr);
        if (slot.imageAcquired) vkDestroySemaphore(device, slot.imageAcquired, nullptr);
    }
    if (commandPool_) vkDestroyCommandPool(device, commandPool_, nullptr);
}

void Renderer::DestroySwapchainObjects()
{
    for (VkSemaphore semaphore : renderFinished_) vkDestroySemaphore(device_->device, semaphore, nullptr);
    renderFinished_.clear();
    images_.clear();
}

bool Renderer::CreateSwapchain(std::uint32_t width, std::uint32_t height, std::string* error)
{
    const VkDevice device = device_->device;
    // Nothing may still use the old swapchain's images or semaphores.
    vkDeviceWaitIdle(device);
    FitPresentationSurface(device_->surface, width, height);

    VkSurfaceCapabilitiesKHR capabilities;
    if (!Check(vkGetPhysicalDeviceSurfaceCapabilitiesKHR(device_->physicalDevice, device_->surface, &capabilities),
               "vkGetPhysicalDeviceSurfaceCapabilitiesKHR", error)) {
        return false;
    }
    std::uint32_t imageCount = capabilities.minImageCount + 1;
    if (capabilities.maxImageCount > 0) imageCount = std::min(imageCount, capabilities.maxImageCount);

    VkSwapchainCreateInfoKHR createInfo{};

    createInfo.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR;
    createInfo.surface = device_->surface;
    createInfo.minImageCount = imageCount;
    createInfo.imageFormat = surfaceFormat_.format;
    createInfo.imageColorSpace = surfaceFormat_.colorSpace;
    createInfo.imageExtent = {width, height};
    createInfo.imageArrayLayers = 1;
    createInfo.imageUsage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    if (options_.transferSourceUsage) createInfo.imageUsage |= VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
    createInfo.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    createInfo.preTransform = capabilities.currentTransform;
    createInfo.compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    createInfo.presentMode = VK_PRESENT_MODE_FIFO_KHR;
    createInfo.clipped = VK_TRUE;
    createInfo.oldSwapchain = swapchain_;

    VkSwapchainKHR created = VK_NULL_HANDLE;
    if (!Check(vkCreateSwapchainKHR(device, &createInfo, nullptr, &created), "vkCreateSwapchainKHR", error))
        return false;
    DestroySwapchainObjects();
    if (swapchain_) vkDestroySwapchainKHR(device, swapchain_, nullptr);
    swapchain_ = created;

    std::uint32_t count = 0;
    vkGetSwapchainImagesKHR(device, swapchain_, &count, nullptr);
    images_.resize(count);
    vkGetSwapchainImagesKHR(device, swapchain_, &count, images_.data());
    const VkSemaphoreCreateInfo semaphoreInfo{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO, nullptr, 0};
    renderFinished_.resize(count, VK_NULL_HANDLE);
    for (VkSemaphore& semaphore : renderFinished_) {
        if (!Check(vkCreateSemaphore(device, &semaphoreInfo, nullptr, &semaphore), "vkCreateSemaphore", error)) {
            return false;
        }
    }

    std::lock_guard lock(mutex_);
    width_ = width;
    height_ = height;
    swapchainStale_ = false;
    ++stats_.swapchainCreations;
    return true;
}

bool Renderer::EnsureStaging(FrameSlot& slot, VkDeviceSize size, std::string* error)
{
    if (slot.stagingSize >= size) return true;
    const VkDevice device = device_->device;
    if (slot.staging) vkDestroyBuffer(device, slot.staging, nullptr);
    if (slot.stagingMemory) vkFreeMemory(device, slot.stagingMemory, nullptr);
    slot = FrameSlot{slot.commands, slot.done, slot.imageAcquired};

    VkBufferCreateInfo bufferInfo{};

    bufferInfo.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    bufferInfo.size = size;
    bufferInfo.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
    bufferInfo.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    if (!Check(vkCreateBuffer(device, &bufferInfo, nullptr, &slot.staging), "vkCreateBuffer", error)) return false;
    VkMemoryRequirements requirements;
    vkGetBufferMemoryRequirements(device, slot.staging, &requirements);
    VkMemoryAllocateInfo allocateInfo{};
    allocateInfo.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    allocateInfo.allocationSize = requirements.size;
    allocateInfo.memoryTypeIndex = device_->FindMemoryType(
        requirements.memoryTypeBits, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    void* mapped = nullptr;
    if (!Check(vkAllocateMemory(device, &allocateInfo, nullptr, &slot.stagingMemory), "vkAllocateMemory", error) ||
        !Check(vkBindBufferMemory(device, slot.staging, slot.stagingMemory, 0), "vkBindBufferMemory", error) ||
        !Check(vkMapMemory(device, slot.stagingMemory, 0, VK_WHOLE_SIZE, 0, &mapped), "vkMapMemory", error)) {
        return false;
    }
    slot.stagingData = static_cast<std::uint8_t*>(mapped);
    slot.stagingSize = size;
    return true;
}

bool Renderer::DrawAndPresent(std::string* error)
{
    const VkDevice device = device_->device;
    std::uint32_t wantedWidth, wantedHeight;
    bool stale;
    {
        std::lock_guard lock(mutex_);
        wantedWidth = requestedWidth_;
        wantedHeight = requestedHeight_;
        stale = swapchainStale_ || wantedWidth != width_ || wantedHeight != height_;
    }
    if (stale && !CreateSwapchain(wantedWidth, wantedHeight, error)) return false;

    FrameSlot& slot = slots_[nextSlot_];
    nextSlot_ = (nextSlot_ + 1) % slots_.size();
    if (!Check(vkWaitForFences(device, 1, &slot.done, VK_TRUE, UINT64_MAX), "vkWaitForFences", error)) return false;

    std::uint32_t imageIndex = 0;
    for (;;) {
        const VkResult acquired =
            vkAcquireNextImageKHR(device, swapchain_, UINT64_MAX, slot.imageAcquired, VK_NULL_HANDLE, &imageIndex);
        if (acquired == VK_SUCCESS || acquired == VK_SUBOPTIMAL_KHR) break;
        if (acquired != VK_ERROR_OUT_OF_DATE_KHR) return Check(acquired, "vkAcquireNextImageKHR", error);
        {
            std::lock_guard lock(mutex_);
            ++stats_.outOfDate;
        }
        if (!CreateSwapchain(wantedWidth, wantedHeight, error)) return false;
    }

    std::uint64_t frame;
    std::function<void(std::uint64_t)> hook;
    {
        std::lock_guard lock(mutex_);
        frame = stats_.framesPresented;
        hook = frameHook_;
    }
    const std::uint32_t width = wantedWidth, height = wantedHeight;
    const VkDeviceSize rowPitch = 4 * static_cast<VkDeviceSize>(width);
    if (!EnsureStaging(slot, rowPitch * height, error)) return false;
    FillPattern(frame, width, height, bgra_, slot.stagingData, rowPitch);

    const VkImage image = images_[imageIndex];
    VkCommandBufferBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(slot.commands, &begin);
    const VkImageMemoryBarrier toCopy = ColourBarrier(image, 0, VK_ACCESS_TRANSFER_WRITE_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
                                                      VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    vkCmdPipelineBarrier(slot.commands, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr,
                         0, nullptr, 1, &toCopy);
    VkBufferImageCopy region{};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageExtent = {width, height, 1};
    vkCmdCopyBufferToImage(slot.commands, slot.staging, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
    const VkImageMemoryBarrier toPresent = ColourBarrier(
        image, VK_ACCESS_TRANSFER_WRITE_BIT, 0, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR);
    vkCmdPipelineBarrier(slot.commands, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, 0, 0,
                         nullptr, 0, nullptr, 1, &toPresent);
    if (!Check(vkEndCommandBuffer(slot.commands), "vkEndCommandBuffer", error)) return false;

    const VkPipelineStageFlags waitStage = VK_PIPELINE_STAGE_TRANSFER_BIT;
    VkSubmitInfo submit{};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.waitSemaphoreCount = 1;
    submit.pWaitSemaphores = &slot.imageAcquired;
    submit.pWaitDstStageMask = &waitStage;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &slot.commands;
    submit.signalSemaphoreCount = 1;
    submit.pSignalSemaphores = &renderFinished_[imageIndex];
    vkResetFences(device, 1, &slot.done);
    if (!Check(vkQueueSubmit(device_->queue, 1, &submit, slot.done), "vkQueueSubmit", error)) return false;

    if (hook) hook(frame);

    VkPresentInfoKHR present{};

    present.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
    present.waitSemaphoreCount = 1;
    present.pWaitSemaphores = &renderFinished_[imageIndex];
    present.swapchainCount = 1;
    present.pSwapchains = &swapchain_;
    present.pImageIndices = &imageIndex;
    const auto presentStart = std::chrono::steady_clock::now();
    const VkResult presented = vkQueuePresentKHR(device_->queue, &present);
    const auto presentTime = std::chrono::steady_clock::now() - presentStart;
    {
        std::lock_guard lock(mutex_);
        stats_.presentNanoseconds += std::chrono::duration_cast<std::chrono::nanoseconds>(presentTime).count();
        ++stats_.framesPresented;
        stats_.lastPresentResult = presented;
        if (presented == VK_ERROR_OUT_OF_DATE_KHR || presented == VK_SUBOPTIMAL_KHR) swapchainStale_ = true;
        if (presented == VK_ERROR_OUT_OF_DATE_KHR) ++stats_.outOfDate;
    }
    if (presented == VK_SUCCESS || presented == VK_SUBOPTIMAL_KHR || presented == VK_ERROR_OUT_OF_DATE_KHR) return true;
    return Check(presented, "vkQueuePresentKHR", error);
}

void Renderer::PresentingThread()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || (framesQueued_ > 0 && failure_.empty()); });
        if (stopping_) return;
        lock.unlock();
        std::string error;
        const bool ok = DrawAndPresent(&error);
        lock.lock();
        if (ok) {
            --framesQueued_;
        } else {
            failure_ = error;
            framesQueued_ = 0;
        }
        changed_.notify_all();
    }
}

void Renderer::PresentFrames(std::uint32_t count)
{
    {
        std::lock_guard lock(mutex_);
        framesQueued_ += count;
    }
    changed_.notify_all();
}

void Renderer::WaitForFrames()
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return framesQueued_ == 0; });
}

void Renderer::DropQueuedFrames()
{
    std::lock_guard lock(mutex_);
    // The presenting thread counts the frame it is drawing among the queued ones.
    if (framesQueued_ > 1) framesQueued_ = 1;
}

void Renderer::Resize(std::uint32_t width, std::uint32_t height)
{
    std::lock_guard lock(mutex_);
    requestedWidth_ = width;
    requestedHeight_ = height;
}

void Renderer::RecreateSwapchain()
{
    std::lock_guard lock(mutex_);
    swapchainStale_ = true;
}

void Renderer::SetFrameHook(std::function<void(std::uint64_t frame)> hook)
{
    std::lock_guard lock(mutex_);
    frameHook_ = std::move(hook);
}

RendererStats Renderer::Stats() const
{
    std::lock_guard lock(mutex_);
    return stats_;
}

std::string Renderer::Failure() const
{
    std::lock_guard lock(mutex_);
    return failure_;
}

std::uint32_t Renderer::Width() const
{
    std::lock_guard lock(mutex_);
    return width_;
}

std::uint32_t Renderer::Height() const
{
    std::lock_guard lock(mutex_);
    return height_;
}

}  // namespace kv::host
