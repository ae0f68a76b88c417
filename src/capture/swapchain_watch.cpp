#include "capture/swapchain_watch.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "capture/nv12_converter.h"
#include "patch/detour_exit.h"

namespace kv::capture {

namespace {

CaptureStatus CreateCaptureSemaphore(VkDevice device, OwnedSemaphore* created)
{
    const VkSemaphoreCreateInfo createInfo{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO, nullptr, 0};
    OwnedSemaphore semaphore;
    if (vkCreateSemaphore(device, &createInfo, nullptr, semaphore.Put(device)) != VK_SUCCESS) {
        semaphore.Forget();
        return CaptureStatus::Failed("[Recorder] ERROR: vkCreateSemaphore failed\n");
    }
    *created = std::move(semaphore);
    return {};
}

std::vector<VkSemaphore> Handles(const std::vector<OwnedSemaphore>& semaphores)
{
    std::vector<VkSemaphore> handles;
    for (const OwnedSemaphore& semaphore : semaphores) handles.push_back(semaphore);
    return handles;
}

}  // namespace

void SwapchainWatch::Adopt(VkSwapchainKHR swapchain, VkExtent2D extent, VkFormat format, std::vector<VkImage> images)
{
    swapchain_ = swapchain;
    extent_ = extent;
    format_ = format;
    images_ = std::move(images);
    std::move(semaphores_.begin(), semaphores_.end(), std::back_inserter(retiredSemaphores_));
    semaphores_.clear();
}

void SwapchainWatch::Forget()
{
    swapchain_ = VK_NULL_HANDLE;
    images_.clear();
    extent_ = {0, 0};
    format_ = VK_FORMAT_UNDEFINED;
}

void SwapchainWatch::LinkConverter(Nv12CaptureLink& link) const
{
    link.gameDevice = &gameDevice_;
    link.swapchainWidth = &extent_.width;
    link.swapchainHeight = &extent_.height;
    link.swapchainFormat = &format_;
}

CaptureStatus SwapchainWatch::EnsureSemaphores()
{
    const VkDevice device = Device();
    while (semaphores_.size() < images_.size()) {
        OwnedSemaphore semaphore;
        if (CaptureStatus created = CreateCaptureSemaphore(device, &semaphore); !created) return created;
        semaphores_.push_back(std::move(semaphore));
    }
    return {};
}

CaptureStatus SwapchainWatch::RenewSemaphore(std::uint32_t index, VkSemaphore* renewed)
{
    // The image's semaphore was signalled by an earlier conversion of this image and waited on by its
    // present, inside the driver where no layer saw the wait. The game has acquired the image again, so
    // that present is over and the semaphore is free; a fresh one keeps every layer's record right.
    OwnedSemaphore fresh;
    if (CaptureStatus created = CreateCaptureSemaphore(Device(), &fresh); !created) return created;
    semaphores_[index] = std::move(fresh);
    *renewed = semaphores_[index];
    return {};
}

std::vector<VkSemaphore> SwapchainWatch::Semaphores() const
{
    return Handles(semaphores_);
}

std::vector<VkSemaphore> SwapchainWatch::RetiredSemaphores() const
{
    return Handles(retiredSemaphores_);
}

void SwapchainWatch::DestroySemaphores()
{
    semaphores_.clear();
    retiredSemaphores_.clear();
}

void TakeOffDriverDetour(kv::patch::Hook& hook, const char* routine)
{
    // A detour left in place still sends the game's calls into our code after the plugin is gone.
    if (const kv::patch::HookRefusal refusal = hook.Disable(); refusal != kv::patch::HookRefusal::None)
        ConWarning("[Recorder] ERROR: could not remove the detour of %s: %s\n", routine,
                   kv::patch::DescribeRefusal(refusal));
}

void SwapchainWatch::DisableDetours()
{
    TakeOffDriverDetour(presentHook_, "the Vulkan driver's present");
    TakeOffDriverDetour(createSwapchainHook_, "the Vulkan driver's swapchain creation");
    TakeOffDriverDetour(destroySwapchainHook_, "the Vulkan driver's swapchain destruction");
}

void SwapchainWatch::WaitForDetourCallsToLeave() const
{
    kv::patch::WaitForDetourCallsToLeave({&presentHook_, &createSwapchainHook_, &destroySwapchainHook_});
}

}  // namespace kv::capture
