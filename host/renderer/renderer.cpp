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
    main_.surface = device_->surface;
    if (options_.secondWindow) {
        second_.surface = device_->CreateSurface();
        if (second_.surface == VK_NULL_HANDLE) return Check(VK_ERROR_INITIALIZATION_FAILED, "second surface", error);
    }

    std::uint32_t count = 0;
    vkGetPhysicalDeviceSurfaceFormatsKHR(device_->physicalDevice, device_->surface, &count, nullptr);
    std::vector<VkSurfaceFormatKHR> formats(count);
    vkGetPhysicalDeviceSurfaceFormatsKHR(device_->physicalDevice, device_->surface, &count, formats.data());
    surfaceFormat_ = ChooseFormat(formats);
    bgra_ = surfaceFormat_.format != VK_FORMAT_R8G8B8A8_UNORM;

    requestedWidth_ = options_.width;
    requestedHeight_ = options_.height;
    return BuildDeviceObjects(error) && CreateSwapchain(options_.width, options_.height, error);
}

bool Renderer::BuildDeviceObjects(std::string* error)
{
    const VkDevice device = device_->device;
    {
        std::lock_guard lock(mutex_);
        ++stats_.deviceCreations;
    }
    VkCommandPoolCreateInfo poolInfo{};
    poolInfo.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    poolInfo.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    poolInfo.queueFamilyIndex = device_->queueFamily;
    if (!Check(vkCreateCommandPool(device, &poolInfo, nullptr, &commandPool_), "vkCreateCommandPool", error))
        return false;

    slots_.assign(kFramesInFlight, FrameSlot{});
    nextSlot_ = 0;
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
                   error) ||
            !Check(vkCreateSemaphore(device, &semaphoreInfo, nullptr, &slot.secondImageAcquired), "vkCreateSemaphore",
                   error)) {
            return false;
        }
    }
    return true;
}

void Renderer::DestroyDeviceObjects()
{
    const VkDevice device = device_->device;
    vkDeviceWaitIdle(device);
    DestroySwapchainObjects();
    for (VkSemaphore semaphore : retiredSemaphores_) vkDestroySemaphore(device, semaphore, nullptr);
    retiredSemaphores_.clear();
    for (Window* window : {&second_, &main_}) {
        if (window->swapchain) vkDestroySwapchainKHR(device, window->swapchain, nullptr);
        window->swapchain = VK_NULL_HANDLE;
        window->images.clear();
    }
    for (FrameSlot& slot : slots_) {
        if (slot.staging) vkDestroyBuffer(device, slot.staging, nullptr);
        if (slot.stagingMemory) vkFreeMemory(device, slot.stagingMemory, nullptr);
        if (slot.done) vkDestroyFence(device, slot.done, nullptr);
        if (slot.imageAcquired) vkDestroySemaphore(device, slot.imageAcquired, nullptr);
        if (slot.secondImageAcquired) vkDestroySemaphore(device, slot.secondImageAcquired, nullptr);
    }
    slots_.clear();
    if (commandPool_) vkDestroyCommandPool(device, commandPool_, nullptr);
    commandPool_ = VK_NULL_HANDLE;
}

bool Renderer::RecreateDeviceNow(std::string* error)
{
    DestroyDeviceObjects();
    std::uint32_t width, height;
    {
        std::lock_guard lock(mutex_);
        deviceStale_ = false;
        width = requestedWidth_;
        height = requestedHeight_;
    }
    return device_->RecreateLogicalDevice(error) && BuildDeviceObjects(error) && CreateSwapchain(width, height, error);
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
    DestroyDeviceObjects();
    if (second_.surface) DestroyPresentationSurface(device_->instance, second_.surface);
}

void Renderer::DestroySwapchainObjects()
{
    for (VkSemaphore semaphore : renderFinished_) vkDestroySemaphore(device_->device, semaphore, nullptr);
    renderFinished_.clear();
}

void Renderer::WaitBeforeRecreation()
{
    if (!options_.recreateWithoutIdle) {
        // Nothing may still use the old swapchain's images or semaphores.
        vkDeviceWaitIdle(device_->device);
        return;
    }
    // Only the renderer's own frames; a present may still wait on the old semaphores, so they are retired.
    for (FrameSlot& slot : slots_) vkWaitForFences(device_->device, 1, &slot.done, VK_TRUE, UINT64_MAX);
}

bool Renderer::CreateWindowSwapchain(Window& window, std::uint32_t width, std::uint32_t height, std::string* error)
{
    const VkDevice device = device_->device;
    FitPresentationSurface(window.surface, width, height);
    VkSurfaceCapabilitiesKHR capabilities;
    if (!Check(vkGetPhysicalDeviceSurfaceCapabilitiesKHR(device_->physicalDevice, window.surface, &capabilities),
               "vkGetPhysicalDeviceSurfaceCapabilitiesKHR", error)) {
        return false;
    }
    std::uint32_t imageCount = capabilities.minImageCount + 1;
    if (capabilities.maxImageCount > 0) imageCount = std::min(imageCount, capabilities.maxImageCount);

    VkSwapchainCreateInfoKHR createInfo{};
    createInfo.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR;
    createInfo.surface = window.surface;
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
    createInfo.oldSwapchain = window.swapchain;

    VkSwapchainKHR created = VK_NULL_HANDLE;
    if (!Check(vkCreateSwapchainKHR(device, &createInfo, nullptr, &created), "vkCreateSwapchainKHR", error))
        return false;
    if (window.swapchain) vkDestroySwapchainKHR(device, window.swapchain, nullptr);
    window.swapchain = created;

    std::uint32_t count = 0;
    vkGetSwapchainImagesKHR(device, window.swapchain, &count, nullptr);
    window.images.resize(count);
    vkGetSwapchainImagesKHR(device, window.swapchain, &count, window.images.data());
    return true;
}

bool Renderer::CreateSwapchain(std::uint32_t width, std::uint32_t height, std::string* error)
{
    const VkDevice device = device_->device;
    WaitBeforeRecreation();
    if (options_.secondWindow && !CreateWindowSwapchain(second_, width, height, error)) return false;
    if (!CreateWindowSwapchain(main_, width, height, error)) return false;

    if (options_.recreateWithoutIdle) {
        retiredSemaphores_.insert(retiredSemaphores_.end(), renderFinished_.begin(), renderFinished_.end());
        renderFinished_.clear();
    }
    DestroySwapchainObjects();
    const VkSemaphoreCreateInfo semaphoreInfo{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO, nullptr, 0};
    renderFinished_.resize(main_.images.size() * options_.presentWaitSemaphores, VK_NULL_HANDLE);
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
    slot = FrameSlot{slot.commands, slot.done, slot.imageAcquired, slot.secondImageAcquired};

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

void Renderer::RecordDraw(VkCommandBuffer commands, VkBuffer staging, VkDeviceSize offset, VkImage image,
                          std::uint32_t width, std::uint32_t height)
{
    const VkImageMemoryBarrier toCopy = ColourBarrier(image, 0, VK_ACCESS_TRANSFER_WRITE_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
                                                      VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0,
                         nullptr, 1, &toCopy);
    VkBufferImageCopy region{};
    region.bufferOffset = offset;
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageExtent = {width, height, 1};
    vkCmdCopyBufferToImage(commands, staging, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
    const VkImageMemoryBarrier toPresent = ColourBarrier(
        image, VK_ACCESS_TRANSFER_WRITE_BIT, 0, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR);
    vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, 0, 0, nullptr,
                         0, nullptr, 1, &toPresent);
}

bool Renderer::DrawAndPresent(std::string* error)
{
    std::uint32_t wantedWidth, wantedHeight;
    bool stale, deviceStale;
    {
        std::lock_guard lock(mutex_);
        wantedWidth = requestedWidth_;
        wantedHeight = requestedHeight_;
        stale = swapchainStale_ || wantedWidth != width_ || wantedHeight != height_;
        deviceStale = deviceStale_;
    }
    if (deviceStale && !RecreateDeviceNow(error)) return false;
    if (!deviceStale && stale && !CreateSwapchain(wantedWidth, wantedHeight, error)) return false;

    FrameSlot& slot = slots_[nextSlot_];
    nextSlot_ = (nextSlot_ + 1) % slots_.size();
    if (!Check(vkWaitForFences(device_->device, 1, &slot.done, VK_TRUE, UINT64_MAX), "vkWaitForFences", error))
        return false;
    Acquired acquired;
    if (!AcquireImages(slot, wantedWidth, wantedHeight, &acquired, error)) return false;

    std::uint64_t frame;
    std::function<void(std::uint64_t)> hook;
    {
        std::lock_guard lock(mutex_);
        frame = stats_.framesPresented;
        hook = frameHook_;
    }
    if (!DrawFrame(slot, acquired, frame, wantedWidth, wantedHeight, error)) return false;
    if (hook) hook(frame);
    return Present(acquired, error);
}

bool Renderer::AcquireImages(FrameSlot& slot, std::uint32_t width, std::uint32_t height, Acquired* acquired,
                             std::string* error)
{
    const VkDevice device = device_->device;
    for (;;) {
        const VkResult result = vkAcquireNextImageKHR(device, main_.swapchain, UINT64_MAX, slot.imageAcquired,
                                                      VK_NULL_HANDLE, &acquired->mainIndex);
        if (result == VK_SUCCESS || result == VK_SUBOPTIMAL_KHR) break;
        if (result != VK_ERROR_OUT_OF_DATE_KHR) return Check(result, "vkAcquireNextImageKHR", error);
        {
            std::lock_guard lock(mutex_);
            ++stats_.outOfDate;
        }
        if (!CreateSwapchain(width, height, error)) return false;
    }
    if (!options_.secondWindow) return true;
    return Check(vkAcquireNextImageKHR(device, second_.swapchain, UINT64_MAX, slot.secondImageAcquired, VK_NULL_HANDLE,
                                       &acquired->secondIndex),
                 "vkAcquireNextImageKHR (second window)", error);
}

bool Renderer::DrawFrame(FrameSlot& slot, const Acquired& acquired, std::uint64_t frame, std::uint32_t width,
                         std::uint32_t height, std::string* error)
{
    const VkDeviceSize rowPitch = 4 * static_cast<VkDeviceSize>(width);
    const VkDeviceSize imageBytes = rowPitch * height;
    if (!EnsureStaging(slot, imageBytes * (options_.secondWindow ? 2 : 1), error)) return false;
    FillPattern(frame, width, height, bgra_, slot.stagingData, rowPitch);
    if (options_.secondWindow)
        FillPattern(frame + kSecondWindowOffset, width, height, bgra_, slot.stagingData + imageBytes, rowPitch);

    VkCommandBufferBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(slot.commands, &begin);
    RecordDraw(slot.commands, slot.staging, 0, main_.images[acquired.mainIndex], width, height);
    if (options_.secondWindow)
        RecordDraw(slot.commands, slot.staging, imageBytes, second_.images[acquired.secondIndex], width, height);
    if (!Check(vkEndCommandBuffer(slot.commands), "vkEndCommandBuffer", error)) return false;

    const VkSemaphore acquiredSemaphores[] = {slot.imageAcquired, slot.secondImageAcquired};
    const VkPipelineStageFlags waitStages[] = {VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT};
    VkSubmitInfo submit{};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.waitSemaphoreCount = options_.secondWindow ? 2 : 1;
    submit.pWaitSemaphores = acquiredSemaphores;
    submit.pWaitDstStageMask = waitStages;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &slot.commands;
    submit.signalSemaphoreCount = options_.presentWaitSemaphores;
    submit.pSignalSemaphores = RenderFinished(acquired.mainIndex);
    vkResetFences(device_->device, 1, &slot.done);
    if (!Check(vkQueueSubmit(device_->queue, 1, &submit, slot.done), "vkQueueSubmit", error)) return false;
    // Without a semaphore the present has nothing to wait on: the frame must be finished before it.
    return options_.presentWaitSemaphores > 0 ||
        Check(vkWaitForFences(device_->device, 1, &slot.done, VK_TRUE, UINT64_MAX), "vkWaitForFences", error);
}

const VkSemaphore* Renderer::RenderFinished(std::uint32_t imageIndex) const
{
    return renderFinished_.data() + std::size_t{imageIndex} * options_.presentWaitSemaphores;
}

bool Renderer::Present(const Acquired& acquired, std::string* error)
{
    const VkSwapchainKHR swapchains[] = {second_.swapchain, main_.swapchain};
    const std::uint32_t indices[] = {acquired.secondIndex, acquired.mainIndex};
    const std::uint32_t first = options_.secondWindow ? 0 : 1;
    VkPresentInfoKHR present{};
    present.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
    present.waitSemaphoreCount = options_.presentWaitSemaphores;
    present.pWaitSemaphores = options_.presentWaitSemaphores > 0 ? RenderFinished(acquired.mainIndex) : nullptr;
    present.swapchainCount = 2 - first;
    present.pSwapchains = swapchains + first;
    present.pImageIndices = indices + first;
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

void Renderer::RecreateDevice()
{
    std::lock_guard lock(mutex_);
    deviceStale_ = true;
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
