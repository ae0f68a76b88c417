#pragma once
// Beneath the capture: the calls its detours pass on to the driver, seen as the driver receives them.
// The capture reaches the driver's own code through its hooks' trampolines; the spy takes the place of two
// of them in the capture's hook records and calls on through them. It records every present as it reaches
// the driver (the semaphores it waits on included) and can hold a swapchain creation there: the thread is
// then inside the capture's detour, below its member, which goes on with its own work once the driver
// returns. It can also change what the driver reports of the GPU of a device being made, as the capture's
// device watch reads it, as if the device were on another GPU.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include <vulkan/vulkan.h>

#include "capture/vulkan_capture.h"

namespace capture_test {

struct PresentToDriver {
    std::vector<VkSemaphore> waits;
    std::vector<VkSwapchainKHR> swapchains;
    std::vector<std::uint32_t> imageIndices;
};

class DriverSpy {
public:
    // Goes between `capture` (after its Init) and the driver, while no game thread is in its detours.
    // One spy at a time.
    explicit DriverSpy(kv::capture::VulkanCapture& capture);
    ~DriverSpy() { TakeOut(); }
    DriverSpy(const DriverSpy&) = delete;
    DriverSpy& operator=(const DriverSpy&) = delete;

    // Gives the capture its trampolines back (also on destruction); before its Shutdown, which retires
    // them. A call the spy holds goes on to the driver all the same.
    void TakeOut();

    std::vector<PresentToDriver> Presents() const;
    // The GPU of every device made from now on reports these memory types, and these queue families,
    // instead of its own (each when set).
    void ReportGpu(std::optional<VkPhysicalDeviceMemoryProperties> memory,
                   std::optional<std::vector<VkQueueFamilyProperties>> families);
    // The next swapchain creation that reaches the driver stays there until Release, or by itself once
    // `goOnAfter` has passed since it arrived.
    void HoldNextSwapchainCreation(std::chrono::milliseconds goOnAfter);
    // Returns once the held creation has arrived.
    void WaitUntilHeld();
    void Release();

private:
    static VkResult VKAPI_CALL Present(VkQueue queue, const VkPresentInfoKHR* presentInfo);
    static VkResult VKAPI_CALL CreateSwapchain(VkDevice device, const VkSwapchainCreateInfoKHR* createInfo,
                                               const VkAllocationCallbacks* allocator, VkSwapchainKHR* swapchainOut);

    static void VKAPI_CALL GpuMemory(VkPhysicalDevice gpu, VkPhysicalDeviceMemoryProperties* memory);
    static void VKAPI_CALL GpuFamilies(VkPhysicalDevice gpu, std::uint32_t* count, VkQueueFamilyProperties* families);

    kv::capture::VulkanCapture* capture_;
    PFN_vkQueuePresentKHR driverPresent_;
    PFN_vkCreateSwapchainKHR driverCreateSwapchain_;
    kv::capture::GpuQueries driverGpu_;
    std::optional<VkPhysicalDeviceMemoryProperties> reportedMemory_;
    std::optional<std::vector<VkQueueFamilyProperties>> reportedFamilies_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<PresentToDriver> presents_;
    bool holdNext_ = false;
    bool held_ = false;
    bool released_ = false;
    std::chrono::milliseconds goOnAfter_{0};
};

}  // namespace capture_test
