// The two detours on the Vulkan driver: every present and every swapchain creation of the process that
// reaches the driver's code comes through here, on the game's own threads.
#include "capture/driver_detours.h"
#include "capture/vulkan_capture.h"

namespace {

PFN_vkGetSwapchainImagesKHR g_DriverGetSwapchainImages = nullptr;

void* LookUp(VkDevice device, const char* name)
{
    return reinterpret_cast<void*>(vkGetDeviceProcAddr(device, name));
}

}  // namespace

bool InstallDriverDetours(VulkanCapture& capture)
{
    const VkDevice probe = capture.probeDevice;
    g_DriverGetSwapchainImages =
        reinterpret_cast<PFN_vkGetSwapchainImagesKHR>(LookUp(probe, "vkGetSwapchainImagesKHR"));

    if (!InstallHook<QueuePresentDetour>(capture.presentHook, LookUp(probe, "vkQueuePresentKHR"),
                                         &VulkanCapture::OnQueuePresent, &capture)) {
        return false;
    }
    if (!InstallHook<CreateSwapchainDetour>(capture.swapchainHook, LookUp(probe, "vkCreateSwapchainKHR"),
                                            &VulkanCapture::OnCreateSwapchain, &capture)) {
        // Without the swapchain detour the device never becomes known, and the present detour would
        // answer every present of the game with VK_ERROR_OUT_OF_DATE_KHR for good.
        capture.presentHook.Disable();
        return false;
    }
    return true;
}

VkResult DriverGetSwapchainImages(VkDevice device, VkSwapchainKHR swapchain, std::uint32_t* count, VkImage* images)
{
    const PFN_vkGetSwapchainImagesKHR query =
        g_DriverGetSwapchainImages ? g_DriverGetSwapchainImages : &vkGetSwapchainImagesKHR;
    return query(device, swapchain, count, images);
}

VkResult VulkanCapture::OnQueuePresent(VkQueue queue, const VkPresentInfoKHR* presentInfo)
{
    const auto driverPresent = QueuePresentDetour::Original(presentHook);

    // Until a swapchain creation has shown us the game's device, make the game create one.
    if (gameDevice.load(std::memory_order_relaxed) == VK_NULL_HANDLE) {
        driverPresent(queue, presentInfo);
        return VK_ERROR_OUT_OF_DATE_KHR;
    }
    if (!recording.load()) return driverPresent(queue, presentInfo);

    VkSemaphore captureSemaphore = VK_NULL_HANDLE;
    {
        std::lock_guard lock(captureMutex);
        if (recording.load()) {  // a Stop that won the race is respected
            for (std::uint32_t i = 0; i < presentInfo->swapchainCount; ++i) {
                if (presentInfo->pSwapchains[i] == swapchain) {
                    CaptureFrame(queue, presentInfo->pImageIndices[i], presentInfo, &captureSemaphore);
                    break;
                }
            }
        }
    }
    if (captureSemaphore == VK_NULL_HANDLE) return driverPresent(queue, presentInfo);

    // Every swapchain of the call waits on the capture, which itself waited on the game's semaphores.
    VkPresentInfoKHR afterCapture = *presentInfo;
    afterCapture.waitSemaphoreCount = 1;
    afterCapture.pWaitSemaphores = &captureSemaphore;
    return driverPresent(queue, &afterCapture);
}

VkResult VulkanCapture::OnCreateSwapchain(VkDevice device, const VkSwapchainCreateInfoKHR* createInfo,
                                          const VkAllocationCallbacks* swapchainAllocator, VkSwapchainKHR* swapchainOut)
{
    // The capture blits out of the swapchain images, whether or not a recording runs yet.
    VkSwapchainCreateInfoKHR readable = *createInfo;
    readable.imageUsage |= VK_IMAGE_USAGE_TRANSFER_SRC_BIT;

    {
        std::lock_guard lock(captureMutex);
        const VkDevice previous = gameDevice.load();
        if (previous != VK_NULL_HANDLE && previous != device) {
            // The game replaced its device: the recording's objects and the capture semaphores belong to
            // the old one. End the recording on the old device (which assumes the game has not destroyed
            // it yet: vkDestroyDevice is not detoured) and forget its semaphores rather than destroy them
            // later with a device that did not make them.
            StopLocked();
            imageSemaphores.clear();
            retiredSemaphores.clear();
            // The swapchain and its images were the old device's too. Should the new device's creation
            // fail, a Start must be refused rather than record from images no present will name.
            swapchain = VK_NULL_HANDLE;
            swapchainImages.clear();
            swapchainWidth = 0;
            swapchainHeight = 0;
        }
        gameDevice.store(device);
        SubmitPendingFrame();  // the frame captured last goes to the encoder before the swapchain changes
    }

    const auto driverCreate = CreateSwapchainDetour::Original(swapchainHook);
    const VkResult result = driverCreate(device, &readable, swapchainAllocator, swapchainOut);
    if (result != VK_SUCCESS || swapchainOut == nullptr || *swapchainOut == VK_NULL_HANDLE) return result;

    std::lock_guard lock(captureMutex);
    swapchain = *swapchainOut;
    swapchainWidth = createInfo->imageExtent.width;
    swapchainHeight = createInfo->imageExtent.height;
    std::uint32_t imageCount = 0;
    DriverGetSwapchainImages(device, swapchain, &imageCount, nullptr);
    swapchainImages.resize(imageCount);
    if (imageCount > 0) DriverGetSwapchainImages(device, swapchain, &imageCount, swapchainImages.data());
    swapchainImages.resize(imageCount);

    // A present of the old swapchain may still wait on these: they live until Shutdown.
    retiredSemaphores.insert(retiredSemaphores.end(), imageSemaphores.begin(), imageSemaphores.end());
    imageSemaphores.clear();
    if (recording.load()) EnsureSemaphores();  // on failure CaptureFrame refuses the images without one
    return result;
}
