// The three detours on the Vulkan driver: every present, swapchain creation and swapchain destruction of
// the process that reaches the driver's code comes through here, on the game's own threads.
#include <utility>
#include <vector>

#include "capture/driver_detours.h"
#include "capture/vulkan_capture.h"
#include "plugin/entry_guard.h"

using kv::patch::HookRefusal;

namespace kv::capture {

namespace {

constexpr const char* kPresentDetour = "the capture of a present";
constexpr const char* kSwapchainDetour = "the capture's swapchain watch";

PFN_vkGetSwapchainImagesKHR g_DriverGetSwapchainImages = nullptr;

void* LookUp(VkDevice device, const char* name)
{
    return reinterpret_cast<void*>(vkGetDeviceProcAddr(device, name));
}

// A detour of the driver's `routine` that could not be put in place, in the words the plugin's modules
// use for theirs.
CaptureStatus DetourRefused(const char* routine, HookRefusal refusal)
{
    return CaptureStatus::Failed("[kelvarin] Recorder needs %s: %s\n", routine, kv::patch::DescribeRefusal(refusal));
}

}  // namespace

CaptureStatus InstallDriverDetours(VkDevice probe, SwapchainWatch& watch, VulkanCapture& capture)
{
    g_DriverGetSwapchainImages =
        reinterpret_cast<PFN_vkGetSwapchainImagesKHR>(LookUp(probe, "vkGetSwapchainImagesKHR"));

    if (const HookRefusal refusal = InstallHook<QueuePresentDetour>(
            watch.PresentHook(), LookUp(probe, "vkQueuePresentKHR"), &VulkanCapture::OnQueuePresent, &capture);
        refusal != HookRefusal::None) {
        return DetourRefused("the driver's present", refusal);
    }
    if (const HookRefusal refusal =
            InstallHook<CreateSwapchainDetour>(watch.CreateSwapchainHook(), LookUp(probe, "vkCreateSwapchainKHR"),
                                               &VulkanCapture::OnCreateSwapchain, &capture);
        refusal != HookRefusal::None) {
        // Without the swapchain detour the device never becomes known, and the present detour would
        // answer every present of the game with VK_ERROR_OUT_OF_DATE_KHR for good.
        watch.PresentHook().Disable();
        return DetourRefused("the driver's swapchain creation", refusal);
    }
    if (const HookRefusal refusal =
            InstallHook<DestroySwapchainDetour>(watch.DestroySwapchainHook(), LookUp(probe, "vkDestroySwapchainKHR"),
                                                &VulkanCapture::OnDestroySwapchain, &capture);
        refusal != HookRefusal::None) {
        // Without it a recording could outlive the game's device and end on a destroyed one.
        watch.CreateSwapchainHook().Disable();
        watch.PresentHook().Disable();
        return DetourRefused("the driver's swapchain destruction", refusal);
    }
    return {};
}

VkResult DriverGetSwapchainImages(VkDevice device, VkSwapchainKHR swapchain, std::uint32_t* count, VkImage* images)
{
    const PFN_vkGetSwapchainImagesKHR query =
        g_DriverGetSwapchainImages ? g_DriverGetSwapchainImages : &vkGetSwapchainImagesKHR;
    return query(device, swapchain, count, images);
}

VkResult VulkanCapture::OnQueuePresent(VkQueue queue, const VkPresentInfoKHR* presentInfo)
{
    const auto inFlight = watch.EnterDetour();
    const auto driverPresent = QueuePresentDetour::Original(watch.PresentHook());
    watch.NotePresentQueue(queue);

    // Until a swapchain creation has shown us the game's device, make the game create one.
    if (watch.Device() == VK_NULL_HANDLE) {
        driverPresent(queue, presentInfo);
        return VK_ERROR_OUT_OF_DATE_KHR;
    }
    if (!recording.load()) return driverPresent(queue, presentInfo);

    VkSemaphore captureSemaphore = VK_NULL_HANDLE;
    {
        std::lock_guard lock(captureMutex);
        if (recording.load()) {  // a Stop that won the race is respected
            for (std::uint32_t i = 0; i < presentInfo->swapchainCount; ++i) {
                if (presentInfo->pSwapchains[i] == watch.Swapchain()) {
                    // The game's present goes on whatever happens here; a capture that could not go on
                    // ends the recording as any capture failure does.
                    const std::uint32_t image = presentInfo->pImageIndices[i];
                    if (!kv::plugin::RunGuarded(kPresentDetour,
                                                [&] { CaptureFrame(queue, image, presentInfo, &captureSemaphore); }))
                        kv::plugin::RunGuarded(kPresentDetour, [&] { StopAtFailure(); });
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
    const auto inFlight = watch.EnterDetour();
    // The capture copies out of the swapchain images, whether or not a recording runs yet.
    VkSwapchainCreateInfoKHR readable = *createInfo;
    readable.imageUsage |= VK_IMAGE_USAGE_TRANSFER_SRC_BIT;

    kv::plugin::RunGuarded(kSwapchainDetour, [&] {
        std::lock_guard lock(captureMutex);
        const VkDevice previous = watch.Device();
        if (previous != VK_NULL_HANDLE && previous != device) {
            // The game moves to another device. Whatever the capture still holds on the old one is
            // released there: the game cannot have destroyed that device yet, because its swapchain,
            // whose destruction would have released them, still exists. The recording goes on.
            ReleaseGameDeviceObjects();
            // Should the new device's creation fail, a Start must be refused rather than record from
            // images no present will name.
            watch.Forget();
        }
        watch.UseDevice(device);
        handOver.Drain();  // the frame captured last goes to the encoder before the swapchain changes
    });

    const auto driverCreate = CreateSwapchainDetour::Original(watch.CreateSwapchainHook());
    const VkResult result = driverCreate(device, &readable, swapchainAllocator, swapchainOut);
    if (result != VK_SUCCESS || swapchainOut == nullptr || *swapchainOut == VK_NULL_HANDLE) return result;

    // The swapchain is the game's now, whatever happens here: one the capture could not adopt is only
    // never recorded from.
    kv::plugin::RunGuarded(kSwapchainDetour, [&] {
        std::uint32_t imageCount = 0;
        DriverGetSwapchainImages(device, *swapchainOut, &imageCount, nullptr);
        std::vector<VkImage> images(imageCount);
        if (imageCount > 0) DriverGetSwapchainImages(device, *swapchainOut, &imageCount, images.data());
        images.resize(imageCount);

        std::lock_guard lock(captureMutex);
        watch.Adopt(*swapchainOut, createInfo->imageExtent, createInfo->imageFormat, std::move(images));
        // On failure CaptureFrame refuses the images without one.
        if (recording.load()) watch.EnsureSemaphores().Report();
    });
    return result;
}

void VulkanCapture::OnDestroySwapchain(VkDevice device, VkSwapchainKHR destroyed,
                                       const VkAllocationCallbacks* swapchainAllocator)
{
    const auto inFlight = watch.EnterDetour();
    kv::plugin::RunGuarded(kSwapchainDetour, [&] {
        std::lock_guard lock(captureMutex);
        // A game destroys its device only after its swapchains, so this is where the capture lets go of
        // the device: the next swapchain, on whichever device, brings the recording back.
        if (destroyed != VK_NULL_HANDLE && destroyed == watch.Swapchain() && device == watch.Device()) {
            ReleaseGameDeviceObjects();
            watch.Forget();
        }
    });
    DestroySwapchainDetour::Original(watch.DestroySwapchainHook())(device, destroyed, swapchainAllocator);
}

}  // namespace kv::capture
