/*
 * Runs the host game's frame loop on its own presenting thread. For each queued frame it fills a
 * staging buffer with a pattern, copies it into an acquired swapchain image of the main window
 * (and of an optional second window), and presents. Callers on other threads only change state
 * under mutex_: they queue frames, request a size, or mark the swapchain or device stale. The
 * presenting thread picks these up at the start of its next frame and rebuilds the device or
 * swapchains before drawing. Per-frame GPU state lives in FrameSlots used round robin, and
 * everything made on the logical device sits in objects_, so it can be dropped as a whole when the
 * device is recreated.
 */
#include "renderer/renderer.h"

#include <algorithm>
#include <chrono>

#include "renderer/frame_pattern.h"
#include "renderer/thread_cpu_clock.h"
#include "renderer/vulkan_check.h"

namespace kv::host {
namespace {

// Two slots let the CPU fill one frame's staging buffer while the GPU may still be copying the
// other's.
constexpr std::size_t kFramesInFlight = 2;

bool MakeSemaphore(VkDevice device, kv::vulkan::OwnedSemaphore& semaphore, std::string* error)
{
    const VkSemaphoreCreateInfo info{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO, nullptr, 0};
    return CheckCreated(vkCreateSemaphore(device, &info, nullptr, semaphore.Put(device)), semaphore,
                        "vkCreateSemaphore", error);
}

bool WaitForFence(VkDevice device, VkFence fence, std::string* error)
{
    // Waits with no timeout.
    return Check(vkWaitForFences(device, 1, &fence, VK_TRUE, UINT64_MAX), "vkWaitForFences", error);
}

VkSurfaceFormatKHR ChooseFormat(const std::vector<VkSurfaceFormatKHR>& formats)
{
    // UNORM, so that the pixels the pattern writes are the values a copy out of the image reads.
    for (VkFormat wanted : {VK_FORMAT_B8G8R8A8_UNORM, VK_FORMAT_R8G8B8A8_UNORM}) {
        for (const VkSurfaceFormatKHR& format : formats) {
            if (format.format == wanted) return format;
        }
    }
    // If the surface reports no formats, BGRA UNORM with the sRGB non-linear colour space is
    // assumed; if neither wanted format is listed, the first reported one is used.
    return formats.empty() ? VkSurfaceFormatKHR{VK_FORMAT_B8G8R8A8_UNORM, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR}
                           : formats.front();
}

// Covers the single mip level and array layer of a colour image and transfers no queue ownership.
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
    // A failed build returns null before any thread exists, so the destructor has nothing to join.
    if (!renderer->Build(error)) return nullptr;
    // The thread starts only once every object it uses has been built. It runs on the raw pointer,
    // and the destructor joins it before any member goes.
    renderer->thread_ = std::thread(&Renderer::PresentingThread, renderer.get());
    return renderer;
}

bool Renderer::Build(std::string* error)
{
    device_ = RenderDevice::Create(options_.validation, error);
    if (!device_) return false;
    // The second surface must exist before the swapchains are built below.
    if (options_.secondWindow && !device_->CreateSurface(&secondSurface_, error)) return false;

    std::uint32_t count = 0;
    // Formats are queried on the main surface only, and the choice is used for both windows.
    vkGetPhysicalDeviceSurfaceFormatsKHR(device_->Gpu(), device_->Surface(), &count, nullptr);
    std::vector<VkSurfaceFormatKHR> formats(count);
    vkGetPhysicalDeviceSurfaceFormatsKHR(device_->Gpu(), device_->Surface(), &count, formats.data());
    surfaceFormat_ = ChooseFormat(formats);
    // True for every format except RGBA, including the fallback and an unlisted first format;
    // FillPattern uses it to order the bytes.
    bgra_ = surfaceFormat_.format != VK_FORMAT_R8G8B8A8_UNORM;

    // Seeded so that the first DrawAndPresent finds the swapchain already at the requested size.
    requestedWidth_ = options_.width;
    requestedHeight_ = options_.height;
    return BuildDeviceObjects(error) && CreateSwapchain(options_.width, options_.height, error);
}

bool Renderer::BuildDeviceObjects(std::string* error)
{
    {
        std::lock_guard lock(mutex_);
        // Counts the first build and every recreation.
        ++stats_.deviceCreations;
    }
    objects_ = std::make_unique<DeviceObjects>();
    const VkDevice device = device_->Handle();
    VkCommandPoolCreateInfo poolInfo{};
    poolInfo.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    // Lets vkBeginCommandBuffer reset each slot's buffer implicitly when the slot comes round
    // again.
    poolInfo.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    poolInfo.queueFamilyIndex = device_->QueueFamily();
    kv::vulkan::OwnedCommandPool& pool = objects_->commandPool;
    if (!CheckCreated(vkCreateCommandPool(device, &poolInfo, nullptr, pool.Put(device)), pool, "vkCreateCommandPool",
                      error)) {
        return false;
    }
    objects_->slots.resize(kFramesInFlight);
    for (FrameSlot& slot : objects_->slots) {
        if (!CreateFrameSlot(slot, error)) return false;
    }
    return true;
}

bool Renderer::CreateFrameSlot(FrameSlot& slot, std::string* error)
{
    const VkDevice device = device_->Handle();
    VkCommandBufferAllocateInfo allocateInfo{};
    allocateInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    allocateInfo.commandPool = objects_->commandPool;
    allocateInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    allocateInfo.commandBufferCount = 1;
    VkFenceCreateInfo fenceInfo{};
    fenceInfo.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
    // Created signaled, so the first WaitForFence on each slot returns at once. The command buffer
    // is freed with the pool.
    fenceInfo.flags = VK_FENCE_CREATE_SIGNALED_BIT;
    return Check(vkAllocateCommandBuffers(device, &allocateInfo, &slot.commands), "vkAllocateCommandBuffers", error) &&
        CheckCreated(vkCreateFence(device, &fenceInfo, nullptr, slot.done.Put(device)), slot.done, "vkCreateFence",
                     error) &&
        MakeSemaphore(device, slot.imageAcquired, error) && MakeSemaphore(device, slot.secondImageAcquired, error);
}

bool Renderer::RecreateDeviceNow(std::string* error)
{
    // Everything made on the old device goes before it, once the GPU is done with it.
    vkDeviceWaitIdle(device_->Handle());
    // Drops swapchains, semaphores, fences and the pool while the old device still exists to
    // destroy them.
    objects_.reset();
    std::uint32_t width, height;
    {
        std::lock_guard lock(mutex_);
        // Cleared before the rebuild, so a RecreateDevice request made during it is not lost but
        // runs at the next frame.
        deviceStale_ = false;
        width = requestedWidth_;
        height = requestedHeight_;
    }
    // The new swapchain takes the latest requested size. The fresh objects hold no old swapchain,
    // so nothing is retired.
    return device_->RecreateLogicalDevice(error) && BuildDeviceObjects(error) && CreateSwapchain(width, height, error);
}

Renderer::~Renderer()
{
    {
        std::lock_guard lock(mutex_);
        // Set under the lock so the thread sees it when it next waits; a frame being drawn is
        // finished first.
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
    // The members' owners destroy what the GPU may still be using.
    if (device_ && device_->Handle()) vkDeviceWaitIdle(device_->Handle());
}

// Called at the start of every swapchain creation. The first time, the slots' fences are still
// signaled from creation, so the fence path returns at once.
void Renderer::WaitBeforeRecreation()
{
    if (!options_.recreateWithoutIdle) {
        // Nothing may still use the old swapchain's images or semaphores.
        vkDeviceWaitIdle(device_->Handle());
        return;
    }
    // Only the renderer's own frames; a present may still wait on the old semaphores, so they are retired.
    for (FrameSlot& slot : objects_->slots) WaitForFence(device_->Handle(), slot.done, nullptr);
}

bool Renderer::CreateWindowSwapchain(Window& window, VkSurfaceKHR surface, std::uint32_t width, std::uint32_t height,
                                     std::uint32_t keptImages, std::string* error)
{
    const VkDevice device = device_->Handle();
    // The window is resized first, so the capabilities read next describe the new client area.
    FitPresentationSurface(surface, width, height);
    VkSurfaceCapabilitiesKHR capabilities;
    if (!Check(vkGetPhysicalDeviceSurfaceCapabilitiesKHR(device_->Gpu(), surface, &capabilities),
               "vkGetPhysicalDeviceSurfaceCapabilitiesKHR", error)) {
        return false;
    }
    // The kept images come on top: acquiring one with no timeout needs one image more than the minimum.
    std::uint32_t imageCount = capabilities.minImageCount + 1 + keptImages;
    // For example, minImageCount 2 with one kept image asks for 4, cut to 3 when maxImageCount is
    // 3; a maximum of 0 means no limit.
    if (capabilities.maxImageCount > 0) imageCount = std::min(imageCount, capabilities.maxImageCount);

    VkSwapchainCreateInfoKHR createInfo{};
    createInfo.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR;
    createInfo.surface = surface;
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
    // FIFO is the one present mode every implementation must support.
    createInfo.presentMode = VK_PRESENT_MODE_FIFO_KHR;
    createInfo.clipped = VK_TRUE;
    // Null on the first build and after device recreation; otherwise the current swapchain, which
    // the new one retires.
    createInfo.oldSwapchain = window.swapchain;

    // The old swapchain, retired by the new one, goes once the new one stands.
    kv::vulkan::OwnedSwapchain created;
    if (!CheckCreated(vkCreateSwapchainKHR(device, &createInfo, nullptr, created.Put(device)), created,
                      "vkCreateSwapchainKHR", error)) {
        return false;
    }
    window.swapchain = std::move(created);

    std::uint32_t count = 0;
    vkGetSwapchainImagesKHR(device, window.swapchain, &count, nullptr);
    // The implementation may return more images than asked; all are kept, so any acquired index is
    // valid.
    window.images.resize(count);
    vkGetSwapchainImagesKHR(device, window.swapchain, &count, window.images.data());
    return KeepImages(window, keptImages, error);
}

// Acquires `count` images and never presents them, so they stay out of rotation for this
// swapchain's life. Each acquire signals the fence, which is waited on and reset for the next; the
// fence goes when the function returns. A count of 0 makes no fence.
bool Renderer::KeepImages(const Window& window, std::uint32_t count, std::string* error)
{
    if (count == 0) return true;
    const VkDevice device = device_->Handle();
    const VkFenceCreateInfo fenceInfo{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO, nullptr, 0};
    kv::vulkan::OwnedFence acquired;
    if (!CheckCreated(vkCreateFence(device, &fenceInfo, nullptr, acquired.Put(device)), acquired, "vkCreateFence",
                      error)) {
        return false;
    }
    const VkFence fence = acquired;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t index = 0;
        const bool kept =
            Check(vkAcquireNextImageKHR(device, window.swapchain, UINT64_MAX, VK_NULL_HANDLE, fence, &index),
                  "vkAcquireNextImageKHR (kept image)", error) &&
            WaitForFence(device, fence, error) && Check(vkResetFences(device, 1, &fence), "vkResetFences", error);
        if (!kept) return false;
    }
    return true;
}

bool Renderer::CreateSwapchain(std::uint32_t width, std::uint32_t height, std::string* error)
{
    WaitBeforeRecreation();
    // The second window keeps one image acquired for good, which is why it asks for one image
    // more.
    if (options_.secondWindow && !CreateWindowSwapchain(objects_->second, secondSurface_, width, height, 1, error))
        return false;
    if (!CreateWindowSwapchain(objects_->main, device_->Surface(), width, height, 0, error)) return false;
    // Sized from the main window's image count, so this must follow that swapchain's creation.
    if (!CreateRenderFinished(error)) return false;

    std::lock_guard lock(mutex_);
    // Published under the lock for Width, Height and the next frame's staleness check.
    width_ = width;
    height_ = height;
    swapchainStale_ = false;
    ++stats_.swapchainCreations;
    return true;
}

// Makes presentWaitSemaphores semaphores per main image, with image i owning entries i*n to
// i*n+n-1. For example, 3 images with n=2 give 6, and image 2 uses 4 and 5. With n=0 there are
// none, and frames are presented without a wait semaphore.
bool Renderer::CreateRenderFinished(std::string* error)
{
    std::vector<kv::vulkan::OwnedSemaphore>& semaphores = objects_->renderFinished;
    if (options_.recreateWithoutIdle) {
        // A pending present may still wait on the old semaphores when there is no idle wait, so
        // they are moved aside instead of destroyed.
        std::vector<kv::vulkan::OwnedSemaphore>& retired = objects_->retiredSemaphores;
        retired.insert(retired.end(), std::make_move_iterator(semaphores.begin()),
                       std::make_move_iterator(semaphores.end()));
    }
    semaphores.clear();
    semaphores.resize(objects_->main.images.size() * options_.presentWaitSemaphores);
    for (kv::vulkan::OwnedSemaphore& semaphore : semaphores) {
        if (!MakeSemaphore(device_->Handle(), semaphore, error)) return false;
    }
    return true;
}

bool Renderer::EnsureStaging(FrameSlot& slot, VkDeviceSize size, std::string* error)
{
    // The buffer only grows; a smaller frame reuses the larger one.
    if (slot.staging && slot.staging->Size() >= size) return true;
    slot.staging.reset();  // the old one goes first: the two need not fit in memory together
    slot.staging = StagingBuffer::Create(*device_, size, error);
    return slot.staging != nullptr;
}

void Renderer::RecordDraw(VkCommandBuffer commands, VkBuffer staging, VkDeviceSize offset, VkImage image,
                          std::uint32_t width, std::uint32_t height)
{
    // UNDEFINED discards the old contents, which is fine because the whole image is overwritten.
    const VkImageMemoryBarrier toCopy = ColourBarrier(image, 0, VK_ACCESS_TRANSFER_WRITE_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
                                                      VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0,
                         nullptr, 1, &toCopy);
    VkBufferImageCopy region{};
    // Buffer row length and height stay 0, meaning tightly packed at width pixels, which matches
    // the 4-byte-per-pixel rows DrawFrame writes.
    region.bufferOffset = offset;
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageExtent = {width, height, 1};
    vkCmdCopyBufferToImage(commands, staging, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
    const VkImageMemoryBarrier toPresent = ColourBarrier(
        image, VK_ACCESS_TRANSFER_WRITE_BIT, 0, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR);
    // No access and bottom of pipe on the destination side: the present is ordered by the
    // render-finished semaphores or, without them, by the fence wait after submission.
    vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, 0, 0, nullptr,
                         0, nullptr, 1, &toPresent);
}

bool Renderer::DrawAndPresent(std::string* error)
{
    std::uint32_t wantedWidth, wantedHeight;
    bool stale, deviceStale;
    {
        // One snapshot of the requests is taken under the lock. The rest of the frame runs
        // unlocked, and later requests wait for the next frame.
        std::lock_guard lock(mutex_);
        wantedWidth = requestedWidth_;
        wantedHeight = requestedHeight_;
        stale = swapchainStale_ || wantedWidth != width_ || wantedHeight != height_;
        deviceStale = deviceStale_;
    }
    if (deviceStale && !RecreateDeviceNow(error)) return false;
    // A device rebuild already makes a new swapchain at the wanted size.
    if (!deviceStale && stale && !CreateSwapchain(wantedWidth, wantedHeight, error)) return false;

    FrameSlot& slot = objects_->slots[objects_->nextSlot];
    // With two slots, frames use slots 0, 1, 0, 1 and so on.
    objects_->nextSlot = (objects_->nextSlot + 1) % objects_->slots.size();
    // Waits for this slot's previous submission before its command buffer, staging buffer and
    // semaphores are reused.
    if (!WaitForFence(device_->Handle(), slot.done, error)) return false;
    Acquired acquired;
    if (!AcquireImages(slot, wantedWidth, wantedHeight, &acquired, error)) return false;

    std::uint64_t frame;
    std::function<void(std::uint64_t)> hook;
    {
        std::lock_guard lock(mutex_);
        // The frame number is how many frames were presented before this one, and it is what the
        // pattern is drawn from.
        frame = stats_.framesPresented;
        hook = frameHook_;
    }
    if (!DrawFrame(slot, acquired, frame, wantedWidth, wantedHeight, error)) return false;
    // Runs without the lock, after the frame is submitted and before it is presented.
    if (hook) hook(frame);
    return Present(acquired, error);
}

bool Renderer::AcquireImages(FrameSlot& slot, std::uint32_t width, std::uint32_t height, Acquired* acquired,
                             std::string* error)
{
    const VkDevice device = device_->Handle();
    for (;;) {
        const VkResult result = vkAcquireNextImageKHR(device, objects_->main.swapchain, UINT64_MAX, slot.imageAcquired,
                                                      VK_NULL_HANDLE, &acquired->mainIndex);
        // A suboptimal image is still drawn. Only out-of-date rebuilds the swapchain and retries,
        // counting each time.
        if (result == VK_SUCCESS || result == VK_SUBOPTIMAL_KHR) break;
        if (result != VK_ERROR_OUT_OF_DATE_KHR) return Check(result, "vkAcquireNextImageKHR", error);
        {
            std::lock_guard lock(mutex_);
            ++stats_.outOfDate;
        }
        if (!CreateSwapchain(width, height, error)) return false;
    }
    if (!options_.secondWindow) return true;
    // The second window's acquire is not retried.
    return Check(vkAcquireNextImageKHR(device, objects_->second.swapchain, UINT64_MAX, slot.secondImageAcquired,
                                       VK_NULL_HANDLE, &acquired->secondIndex),
                 "vkAcquireNextImageKHR (second window)", error);
}

bool Renderer::DrawFrame(FrameSlot& slot, const Acquired& acquired, std::uint64_t frame, std::uint32_t width,
                         std::uint32_t height, std::string* error)
{
    // Uses 4 bytes per pixel, tightly packed. For example, 640 by 480 gives rows of 2560 bytes and
    // 1228800 bytes per image, or 2457600 with the second window's image placed after the main
    // one.
    const VkDeviceSize rowPitch = 4 * static_cast<VkDeviceSize>(width);
    const VkDeviceSize imageBytes = rowPitch * height;
    if (!EnsureStaging(slot, imageBytes * (options_.secondWindow ? 2 : 1), error)) return false;
    std::uint8_t* const pixels = slot.staging->Data();
    FillPattern(frame, width, height, bgra_, pixels, rowPitch);
    if (options_.secondWindow)
        FillPattern(frame + kSecondWindowOffset, width, height, bgra_, pixels + imageBytes, rowPitch);

    VkCommandBufferBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(slot.commands, &begin);
    const VkBuffer staging = slot.staging->Buffer();
    RecordDraw(slot.commands, staging, 0, objects_->main.images[acquired.mainIndex], width, height);
    if (options_.secondWindow)
        RecordDraw(slot.commands, staging, imageBytes, objects_->second.images[acquired.secondIndex], width, height);
    if (!Check(vkEndCommandBuffer(slot.commands), "vkEndCommandBuffer", error)) return false;

    // Both entries are listed, but the wait count uses only the first unless the second window is
    // on.
    const VkSemaphore acquiredSemaphores[] = {slot.imageAcquired, slot.secondImageAcquired};
    // Acquired images are first written by the copy, so the transfer stage is what waits.
    const VkPipelineStageFlags waitStages[] = {VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT};
    VkSubmitInfo submit{};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.waitSemaphoreCount = options_.secondWindow ? 2 : 1;
    submit.pWaitSemaphores = acquiredSemaphores;
    submit.pWaitDstStageMask = waitStages;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &slot.commands;
    const std::vector<VkSemaphore> renderFinished = RenderFinished(acquired.mainIndex);
    submit.signalSemaphoreCount = static_cast<std::uint32_t>(renderFinished.size());
    submit.pSignalSemaphores = renderFinished.data();
    const VkFence done = slot.done;
    // Reset only now, after the wait in DrawAndPresent and just before the submit that signals it
    // again.
    vkResetFences(device_->Handle(), 1, &done);
    if (!Check(vkQueueSubmit(device_->Queue(), 1, &submit, done), "vkQueueSubmit", error)) return false;
    // Without a semaphore the present has nothing to wait on: the frame must be finished before it.
    return !renderFinished.empty() || WaitForFence(device_->Handle(), done, error);
}

std::vector<VkSemaphore> Renderer::RenderFinished(std::uint32_t imageIndex) const
{
    // The semaphores of one image; for image 2 with 2 per image, these are entries 4 and 5.
    const std::size_t first = std::size_t{imageIndex} * options_.presentWaitSemaphores;
    std::vector<VkSemaphore> semaphores;
    for (std::size_t i = first; i < first + options_.presentWaitSemaphores; ++i)
        semaphores.push_back(objects_->renderFinished[i]);
    return semaphores;
}

bool Renderer::Present(const Acquired& acquired, std::string* error)
{
    // The second window is listed first, and `first` skips it when there is none, so the count is
    // 1 or 2.
    const VkSwapchainKHR swapchains[] = {objects_->second.swapchain, objects_->main.swapchain};
    const std::uint32_t indices[] = {acquired.secondIndex, acquired.mainIndex};
    const std::uint32_t first = options_.secondWindow ? 0 : 1;
    const std::vector<VkSemaphore> renderFinished = RenderFinished(acquired.mainIndex);
    VkPresentInfoKHR present{};
    present.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
    present.waitSemaphoreCount = static_cast<std::uint32_t>(renderFinished.size());
    present.pWaitSemaphores = renderFinished.empty() ? nullptr : renderFinished.data();
    present.swapchainCount = 2 - first;
    present.pSwapchains = swapchains + first;
    present.pImageIndices = indices + first;
    // Both the wall time and the thread's own CPU time of the present are measured.
    const auto presentStart = std::chrono::steady_clock::now();
    const std::int64_t cpuStart = ThreadCpuClock::CurrentThreadNanoseconds();
    const VkResult presented = vkQueuePresentKHR(device_->Queue(), &present);
    const std::int64_t presentCpu = ThreadCpuClock::CurrentThreadNanoseconds() - cpuStart;
    const auto presentTime = std::chrono::steady_clock::now() - presentStart;
    {
        std::lock_guard lock(mutex_);
        stats_.presentNanoseconds += std::chrono::duration_cast<std::chrono::nanoseconds>(presentTime).count();
        stats_.presentCpuNanoseconds += presentCpu;
        ++stats_.framesPresented;
        stats_.lastPresentResult = presented;
        // Either result marks the swapchain stale, so the next frame rebuilds it.
        if (presented == VK_ERROR_OUT_OF_DATE_KHR || presented == VK_SUBOPTIMAL_KHR) swapchainStale_ = true;
        if (presented == VK_ERROR_OUT_OF_DATE_KHR) ++stats_.outOfDate;
    }
    // Out-of-date and suboptimal count as presented; only other results fail the frame.
    if (presented == VK_SUCCESS || presented == VK_SUBOPTIMAL_KHR || presented == VK_ERROR_OUT_OF_DATE_KHR) return true;
    return Check(presented, "vkQueuePresentKHR", error);
}

void Renderer::PresentingThread()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        // Sleeps while nothing is queued or a failure is recorded; while failure_ is non-empty, no
        // further frame is drawn.
        changed_.wait(lock, [this] { return stopping_ || (framesQueued_ > 0 && failure_.empty()); });
        if (stopping_) return;
        lock.unlock();
        std::string error;
        // Drawn without the lock, so callers can queue frames or make requests meanwhile.
        const bool ok = DrawAndPresent(&error);
        lock.lock();
        if (ok) {
            --framesQueued_;
        } else {
            // The queue is emptied so WaitForFrames returns, and Failure() gives the message.
            failure_ = error;
            framesQueued_ = 0;
        }
        // Wakes WaitForFrames after each frame, as well as this thread's own wait.
        changed_.notify_all();
    }
}

void Renderer::PresentFrames(std::uint32_t count)
{
    {
        std::lock_guard lock(mutex_);
        // Frames add up: two calls with 3 queue 6.
        framesQueued_ += count;
    }
    changed_.notify_all();
}

void Renderer::WaitForFrames()
{
    std::unique_lock lock(mutex_);
    // Also returns after a failure, which empties the queue; Failure() tells the two apart.
    changed_.wait(lock, [this] { return framesQueued_ == 0; });
}

void Renderer::DropQueuedFrames()
{
    // If the thread is idle between frames, the one kept frame is still drawn.
    std::lock_guard lock(mutex_);
    // The presenting thread counts the frame it is drawing among the queued ones.
    if (framesQueued_ > 1) framesQueued_ = 1;
}

void Renderer::Resize(std::uint32_t width, std::uint32_t height)
{
    std::lock_guard lock(mutex_);
    // Only recorded. The next frame sees that the size differs from width_ and height_ and
    // rebuilds the swapchain.
    requestedWidth_ = width;
    requestedHeight_ = height;
}

void Renderer::RecreateDevice()
{
    std::lock_guard lock(mutex_);
    // Honoured at the start of the next frame, which rebuilds the device, its objects and the
    // swapchain.
    deviceStale_ = true;
}

void Renderer::RecreateSwapchain()
{
    std::lock_guard lock(mutex_);
    // The next frame rebuilds the swapchain at the requested size.
    swapchainStale_ = true;
}

void Renderer::SetFrameHook(std::function<void(std::uint64_t frame)> hook)
{
    std::lock_guard lock(mutex_);
    // Called on the presenting thread with each frame's number; a new hook takes effect from the
    // next frame.
    frameHook_ = std::move(hook);
}

RendererStats Renderer::Stats() const
{
    std::lock_guard lock(mutex_);
    // A copy, consistent as of one moment.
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
    // The size of the current swapchain, which can lag behind Resize until the next frame.
    return width_;
}

std::uint32_t Renderer::Height() const
{
    std::lock_guard lock(mutex_);
    return height_;
}

}  // namespace kv::host
