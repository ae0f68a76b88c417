#pragma once
// The swapchain watch: what the driver detours learn of the game's presentation, and what the capture
// keeps on the game's device for it. It owns the game's device handle (not the device), the facts and
// images of the game's current swapchain, the capture semaphores (one per image of the current swapchain,
// and those of earlier swapchains that a present may still wait on), and the bookkeeping of the three
// driver detours (their hooks and the game threads inside them).
//
// Lock: the watch has no lock of its own; it is guarded by the capture lock (VulkanCapture's
// captureMutex), which every caller holds, with four exceptions. Device() is an atomic load, so the
// present detour may ask "device known yet?" without the lock (every write still happens under it). The
// present queue is noted and read atomically, without the lock. The hooks are written only by Init and
// Shutdown, before a game thread can reach a detour and after every one has left. EnterDetour counts a game thread with an atomic and needs no lock.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <vulkan/vulkan.h>

#include "capture/capture_status.h"
#include "capture/vulkan_handle.h"
#include "patch/hook.h"

namespace kv::capture {

struct Nv12CaptureLink;

class SwapchainWatch {
public:
    // Counts a game thread in a detour member for as long as it is there.
    class DetourCall {
    public:
        explicit DetourCall(std::atomic<int>& inFlight) : inFlight_(inFlight) { inFlight_.fetch_add(1); }
        ~DetourCall()
        {
            if (inFlight_.fetch_sub(1) == 1) inFlight_.notify_all();
        }
        DetourCall(const DetourCall&) = delete;
        DetourCall& operator=(const DetourCall&) = delete;

    private:
        std::atomic<int>& inFlight_;
    };

    SwapchainWatch() = default;
    SwapchainWatch(const SwapchainWatch&) = delete;
    SwapchainWatch& operator=(const SwapchainWatch&) = delete;

    // ---- The game's device ----
    // Null until a swapchain creation showed it, and again after Shutdown.
    VkDevice Device() const { return gameDevice_.load(std::memory_order_relaxed); }
    void UseDevice(VkDevice device) { gameDevice_.store(device); }
    // The queue of the last present that reached the detour, on any device; null before the first. Atomic:
    // the present notes it without the capture lock.
    void NotePresentQueue(VkQueue queue) { presentQueue_.store(queue, std::memory_order_relaxed); }
    VkQueue PresentQueue() const { return presentQueue_.load(std::memory_order_relaxed); }

    // ---- The game's swapchain ----
    // The swapchain just made on Device(), with its size, format and images. The current capture
    // semaphores retire: a present of the old swapchain may still wait on them.
    void Adopt(VkSwapchainKHR swapchain, VkExtent2D extent, VkFormat format, std::vector<VkImage> images);
    // Forgets the swapchain facts (not the device).
    void Forget();
    // True when a swapchain with images is known on a known device: a recording can start.
    bool Ready() const { return swapchain_ != VK_NULL_HANDLE && Device() != VK_NULL_HANDLE && !images_.empty(); }
    VkSwapchainKHR Swapchain() const { return swapchain_; }
    std::uint32_t Width() const { return extent_.width; }
    std::uint32_t Height() const { return extent_.height; }
    VkFormat Format() const { return format_; }
    std::size_t ImageCount() const { return images_.size(); }
    VkImage Image(std::uint32_t index) const { return images_[index]; }
    // Points the converter at the device and swapchain facts; valid for the watch's life.
    void LinkConverter(Nv12CaptureLink& link) const;

    // ---- Capture semaphores ----
    // One semaphore for every image of the current swapchain; fails when one could not be made.
    CaptureStatus EnsureSemaphores();
    // True when image `index` exists and has its capture semaphore.
    bool CanCapture(std::uint32_t index) const { return index < images_.size() && index < semaphores_.size(); }
    // Replaces the semaphore of image `index` by a fresh one (see the definition), given through
    // `renewed`; fails, leaving the old one, when it could not be made.
    CaptureStatus RenewSemaphore(std::uint32_t index, VkSemaphore* renewed);
    std::size_t SemaphoreCount() const { return semaphores_.size(); }
    std::vector<VkSemaphore> Semaphores() const;
    std::vector<VkSemaphore> RetiredSemaphores() const;
    // Destroys the current and retired capture semaphores on the game's device.
    void DestroySemaphores();

    // ---- The driver detours ----
    kv::patch::Hook& PresentHook() { return presentHook_; }
    kv::patch::Hook& CreateSwapchainHook() { return createSwapchainHook_; }
    // The game destroys its swapchains before its device: this is the last moment the capture can let go
    // of what it made on that device.
    kv::patch::Hook& DestroySwapchainHook() { return destroySwapchainHook_; }
    [[nodiscard]] DetourCall EnterDetour() { return DetourCall(detourCallsInFlight_); }
    void DisableDetours();
    // Returns once no game thread is inside a detour member any more (the hooks are off by then).
    void WaitForDetourCallsToLeave() const;

private:
    // Atomic only so the present's unlocked "device known yet?" test is race-free: a relaxed load is a
    // plain move, and every write happens under the capture lock.
    std::atomic<VkDevice> gameDevice_{VK_NULL_HANDLE};
    std::atomic<VkQueue> presentQueue_{VK_NULL_HANDLE};
    VkSwapchainKHR swapchain_ = VK_NULL_HANDLE;
    VkExtent2D extent_{0, 0};
    VkFormat format_ = VK_FORMAT_UNDEFINED;
    std::vector<VkImage> images_;
    std::vector<OwnedSemaphore> semaphores_;  // position = swapchain image index
    std::vector<OwnedSemaphore> retiredSemaphores_;  // of earlier swapchains; live until Shutdown
    kv::patch::Hook presentHook_{};
    kv::patch::Hook createSwapchainHook_{};
    kv::patch::Hook destroySwapchainHook_{};
    // Game threads inside one of the detour members.
    std::atomic<int> detourCallsInFlight_{0};
};

// Takes a detour off, printing the refusal when it stays in place; `routine` names the entry point.
void TakeOffDriverDetour(kv::patch::Hook& hook, const char* routine);

}  // namespace kv::capture
