/*
 * Puts itself between the capture's hook detours and the driver by swapping the trampolines in the
 * capture's hook records for its own static functions, which record or hold the call and then call
 * the saved driver entry points. The static callbacks carry no object, so they find the spy
 * through one global pointer set by the constructor; TakeOut restores the saved trampolines and
 * GPU queries. Presents, reported GPU facts and the hold flags sit under one mutex, and the
 * condition variable carries the hold handshake between CreateSwapchain, WaitUntilHeld and
 * Release.
 */
#include "capture_support/driver_spy.h"

#include "capture_support/capture_test_access.h"

#include <algorithm>
#include <utility>

namespace capture_test {

namespace {

// The only route from the Vulkan-callable static functions to the spy; constructing another spy
// overwrites it.
DriverSpy* g_spy = nullptr;

// The reference stays valid past the temporary access object because the access object's
// references are bound to the capture's own members.
kv::capture::SwapchainWatch& WatchOf(kv::capture::VulkanCapture& capture)
{
    return kv::capture::CaptureTestAccess(capture).watch;
}

}  // namespace

// The initializers run before the body, so the driver's trampolines and GPU queries are saved
// before the body replaces them.
DriverSpy::DriverSpy(kv::capture::VulkanCapture& capture)
    : capture_(&capture),
      driverPresent_(reinterpret_cast<PFN_vkQueuePresentKHR>(WatchOf(capture).PresentHook().trampoline)),
      driverCreateSwapchain_(
          reinterpret_cast<PFN_vkCreateSwapchainKHR>(WatchOf(capture).CreateSwapchainHook().trampoline)),
      driverGpu_(kv::capture::CaptureTestAccess(capture).devices.Queries())
{
    // Set before the trampolines point at the spy, since any call arriving through them
    // dereferences g_spy at once.
    g_spy = this;
    WatchOf(capture).PresentHook().trampoline = reinterpret_cast<void*>(&DriverSpy::Present);
    WatchOf(capture).CreateSwapchainHook().trampoline = reinterpret_cast<void*>(&DriverSpy::CreateSwapchain);
}

void DriverSpy::TakeOut()
{
    // Makes a second call, such as the destructor after an explicit TakeOut, do nothing, because
    // capture_ is nulled below.
    if (capture_ == nullptr) return;
    WatchOf(*capture_).PresentHook().trampoline = reinterpret_cast<void*>(driverPresent_);
    WatchOf(*capture_).CreateSwapchainHook().trampoline = reinterpret_cast<void*>(driverCreateSwapchain_);
    // Restores the whole GpuQueries saved at construction, which undoes ReportGpu's replacement of
    // both function pointers.
    kv::capture::CaptureTestAccess(*capture_).devices.Queries() = driverGpu_;
    capture_ = nullptr;
}

// Stores the reports under the lock before the queries point at the spy, so a query that follows
// sees them; an empty optional leaves the driver's own answer for that fact.
void DriverSpy::ReportGpu(std::optional<VkPhysicalDeviceMemoryProperties> memory,
                          std::optional<std::vector<VkQueueFamilyProperties>> families)
{
    {
        std::lock_guard lock(mutex_);
        reportedMemory_ = memory;
        reportedFamilies_ = std::move(families);
    }
    kv::capture::GpuQueries& queries = kv::capture::CaptureTestAccess(*capture_).devices.Queries();
    queries.memoryProperties = &DriverSpy::GpuMemory;
    queries.queueFamilies = &DriverSpy::GpuFamilies;
}

void VKAPI_CALL DriverSpy::GpuMemory(VkPhysicalDevice gpu, VkPhysicalDeviceMemoryProperties* memory)
{
    DriverSpy& spy = *g_spy;
    // The driver fills the struct first, and a set report then overwrites all of it; with no
    // report the driver's answer stands.
    spy.driverGpu_.memoryProperties(gpu, memory);
    std::lock_guard lock(spy.mutex_);
    if (spy.reportedMemory_) *memory = *spy.reportedMemory_;
}

void VKAPI_CALL DriverSpy::GpuFamilies(VkPhysicalDevice gpu, std::uint32_t* count, VkQueueFamilyProperties* families)
{
    DriverSpy& spy = *g_spy;
    std::unique_lock lock(spy.mutex_);
    if (!spy.reportedFamilies_) {
        // The lock is released before the driver call, so it is never held across one.
        lock.unlock();
        spy.driverGpu_.queueFamilies(gpu, count, families);
        return;
    }
    const std::vector<VkQueueFamilyProperties>& reported = *spy.reportedFamilies_;
    // Follows Vulkan's two-call pattern: a null array asks only for the count.
    if (families == nullptr) {
        *count = static_cast<std::uint32_t>(reported.size());
        return;
    }
    *count = std::min(*count, static_cast<std::uint32_t>(reported.size()));
    std::copy_n(reported.begin(), *count, families);
}

std::vector<PresentToDriver> DriverSpy::Presents() const
{
    std::lock_guard lock(mutex_);
    // Returns a copy, so the test reads a snapshot while presents keep arriving.
    return presents_;
}

void DriverSpy::HoldNextSwapchainCreation(std::chrono::milliseconds goOnAfter)
{
    std::lock_guard lock(mutex_);
    // Clears the flags of an earlier hold, which would otherwise satisfy WaitUntilHeld at once or
    // end this hold early.
    holdNext_ = true;
    held_ = false;
    released_ = false;
    goOnAfter_ = goOnAfter;
}

void DriverSpy::WaitUntilHeld()
{
    std::unique_lock lock(mutex_);
    // Waits with no timeout.
    changed_.wait(lock, [this] { return held_; });
}

void DriverSpy::Release()
{
    {
        std::lock_guard lock(mutex_);
        released_ = true;
    }
    changed_.notify_all();
}

VkResult VKAPI_CALL DriverSpy::Present(VkQueue queue, const VkPresentInfoKHR* presentInfo)
{
    DriverSpy& spy = *g_spy;
    PresentToDriver present;
    // Copies the arrays out of presentInfo, whose pointers belong to the caller.
    present.waits.assign(presentInfo->pWaitSemaphores, presentInfo->pWaitSemaphores + presentInfo->waitSemaphoreCount);
    present.swapchains.assign(presentInfo->pSwapchains, presentInfo->pSwapchains + presentInfo->swapchainCount);
    // Vulkan gives one image index per swapchain, so swapchainCount bounds this array too.
    present.imageIndices.assign(presentInfo->pImageIndices, presentInfo->pImageIndices + presentInfo->swapchainCount);
    {
        std::lock_guard lock(spy.mutex_);
        spy.presents_.push_back(std::move(present));
    }
    // Called after the lock is released, so a slow driver present does not block Presents.
    return spy.driverPresent_(queue, presentInfo);
}

VkResult VKAPI_CALL DriverSpy::CreateSwapchain(VkDevice device, const VkSwapchainCreateInfoKHR* createInfo,
                                               const VkAllocationCallbacks* allocator, VkSwapchainKHR* swapchainOut)
{
    DriverSpy& spy = *g_spy;
    {
        std::unique_lock lock(spy.mutex_);
        // Only the first creation after HoldNextSwapchainCreation is held, since the flag is
        // cleared here.
        if (spy.holdNext_) {
            spy.holdNext_ = false;
            spy.held_ = true;
            spy.changed_.notify_all();
            // Returns when Release sets released_ or goOnAfter_ runs out; with 200 ms and no
            // Release, the creation goes on after about 200 ms. Either way it reaches the driver.
            spy.changed_.wait_for(lock, spy.goOnAfter_, [&spy] { return spy.released_; });
        }
    }
    // The lock ends with the block above, so the driver runs without it.
    return spy.driverCreateSwapchain_(device, createInfo, allocator, swapchainOut);
}

}  // namespace capture_test
