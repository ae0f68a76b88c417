#pragma once
// The host game's renderer: draws the frame-number pattern into a swapchain of a headless surface and
// presents it from a thread of its own, as a game's render thread does. It reacts to
// VK_ERROR_OUT_OF_DATE_KHR (and VK_SUBOPTIMAL_KHR) from acquire or present the way games do, by
// re-creating its swapchain, and re-creates it at a new size when asked.
//
// Frames are presented on request: PresentFrames(n) queues n frames, WaitForFrames blocks until they
// were presented, so a test knows exactly which frames a recording saw.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <vulkan/vulkan.h>

#include "renderer/presentation_surface.h"
#include "renderer/render_device.h"
#include "renderer/staging_buffer.h"
#include "vulkan_owners/owned_objects.h"

namespace kv::host {

struct RendererOptions {
    std::uint32_t width = 320;
    std::uint32_t height = 240;
    bool validation = true;  // Khronos validation layer, messages kept in Validation()
    // Ask for transfer-source usage on the swapchain images. The capture adds it below every layer
    // anyway; asking for it here keeps the validation layer's record of the images equal to what the
    // driver made, so the capture's copy out of them validates.
    bool transferSourceUsage = true;
    // Wait semaphores on each present: 1, as most games; 0 (the renderer then waits for its own rendering
    // on the CPU before it presents, as it must) or 2.
    std::uint32_t presentWaitSemaphores = 1;
    // A second window, presented in the same vkQueuePresentKHR call and listed first. Its swapchain is made
    // just before the main one, which so stays the last one made; it shows frame number + kSecondWindowOffset.
    bool secondWindow = false;
    // Re-create the swapchain after waiting only for the renderer's own frames, not for the device to go
    // idle, as many games do.
    bool recreateWithoutIdle = false;
};

inline constexpr std::uint64_t kSecondWindowOffset = 1000;

struct RendererStats {
    std::uint64_t framesPresented = 0;  // present calls made; also the number the next frame shows
    std::uint32_t swapchainCreations = 0;  // successful re-creations of the main swapchain
    std::uint32_t deviceCreations = 0;  // logical devices made
    std::uint32_t outOfDate = 0;  // VK_ERROR_OUT_OF_DATE_KHR results of acquire or present
    VkResult lastPresentResult = VK_SUCCESS;
    std::int64_t presentNanoseconds = 0;  // time spent inside vkQueuePresentKHR, all frames together
    std::int64_t presentCpuNanoseconds = 0;  // the presenting thread's CPU time inside it, all frames together
};

class Renderer {
public:
    // Makes the device and the first swapchain; the presenting thread starts idle. Null with `error`
    // set on failure.
    static std::unique_ptr<Renderer> Create(const RendererOptions& options, std::string* error);
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Queues `count` more frames for the presenting thread and returns at once.
    void PresentFrames(std::uint32_t count);
    // Blocks until every queued frame was presented (or a frame failed: see Failure).
    void WaitForFrames();
    // Forgets the queued frames that were not started yet; the frame in progress still finishes.
    void DropQueuedFrames();
    // The next frame re-creates the swapchain at this size.
    void Resize(std::uint32_t width, std::uint32_t height);
    // The next frame re-creates the swapchain at its current size, as after a mode change.
    void RecreateSwapchain();
    // The next frame destroys the device, with everything made on it, and draws on a new one.
    void RecreateDevice();
    // Runs on the presenting thread before each present, with the number that frame shows.
    void SetFrameHook(std::function<void(std::uint64_t frame)> hook);

    RendererStats Stats() const;
    // The first Vulkan error that stopped the presenting thread; empty while all is well.
    std::string Failure() const;
    // What the validation layer reported; the log outlives the renderer, to hold what its destruction reports.
    std::shared_ptr<const ValidationLog> Validation() const { return device_->Validation(); }

    const RenderDevice& Device() const { return *device_; }
    // Current swapchain size; changes only on the presenting thread, while frames are in progress.
    std::uint32_t Width() const;
    std::uint32_t Height() const;
    bool Bgra() const { return bgra_; }

private:
    // One of the frames in flight.
    struct FrameSlot {
        VkCommandBuffer commands = VK_NULL_HANDLE;  // the command pool's: freed with it
        kv::vulkan::OwnedFence done;
        kv::vulkan::OwnedSemaphore imageAcquired;
        kv::vulkan::OwnedSemaphore secondImageAcquired;
        std::unique_ptr<StagingBuffer> staging;  // made again whenever a frame needs more
    };

    // A swapchain and its images (the swapchain's own) on one of the surfaces.
    struct Window {
        kv::vulkan::OwnedSwapchain swapchain;
        std::vector<VkImage> images;
    };

    // Everything the renderer makes on the logical device, replaced whole with the device. Members are
    // destroyed from the last up: the semaphores presents wait on, the swapchains (the second window's
    // first), the frame slots, and the command pool with the command buffers last.
    struct DeviceObjects {
        kv::vulkan::OwnedCommandPool commandPool;
        std::vector<FrameSlot> slots;
        std::size_t nextSlot = 0;
        Window main;
        Window second;  // only with options_.secondWindow
        // Of swapchains re-created without idling: a present may still wait on them
        std::vector<kv::vulkan::OwnedSemaphore> retiredSemaphores;
        // presentWaitSemaphores per image of the main swapchain, consecutive: presents wait on them
        std::vector<kv::vulkan::OwnedSemaphore> renderFinished;
    };

    explicit Renderer(const RendererOptions& options);
    bool Build(std::string* error);
    bool BuildDeviceObjects(std::string* error);
    bool CreateFrameSlot(FrameSlot& slot, std::string* error);
    bool RecreateDeviceNow(std::string* error);
    bool CreateSwapchain(std::uint32_t width, std::uint32_t height, std::string* error);
    // `keptImages` more images than otherwise, acquired at once and never presented.
    bool CreateWindowSwapchain(Window& window, VkSurfaceKHR surface, std::uint32_t width, std::uint32_t height,
                               std::uint32_t keptImages, std::string* error);
    bool KeepImages(const Window& window, std::uint32_t count, std::string* error);
    bool CreateRenderFinished(std::string* error);
    void WaitBeforeRecreation();
    void RecordDraw(VkCommandBuffer commands, VkBuffer staging, VkDeviceSize offset, VkImage image, std::uint32_t width,
                    std::uint32_t height);
    bool EnsureStaging(FrameSlot& slot, VkDeviceSize size, std::string* error);
    struct Acquired {
        std::uint32_t mainIndex = 0;
        std::uint32_t secondIndex = 0;
    };

    bool DrawAndPresent(std::string* error);  // one frame; false on a Vulkan error
    bool AcquireImages(FrameSlot& slot, std::uint32_t width, std::uint32_t height, Acquired* acquired,
                       std::string* error);
    bool DrawFrame(FrameSlot& slot, const Acquired& acquired, std::uint64_t frame, std::uint32_t width,
                   std::uint32_t height, std::string* error);
    bool Present(const Acquired& acquired, std::string* error);
    std::vector<VkSemaphore> RenderFinished(std::uint32_t imageIndex) const;
    void PresentingThread();

    // Declared in the order they are made: the device objects go before the second window's surface, and
    // it before the device and its instance.
    RendererOptions options_;
    std::unique_ptr<RenderDevice> device_;
    OwnedPresentationSurface secondSurface_;  // only with options_.secondWindow
    VkSurfaceFormatKHR surfaceFormat_{};
    bool bgra_ = true;
    std::unique_ptr<DeviceObjects> objects_;  // used by the presenting thread only, once it runs

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    std::uint32_t requestedWidth_ = 0;
    std::uint32_t requestedHeight_ = 0;
    bool swapchainStale_ = false;
    bool deviceStale_ = false;
    std::uint32_t framesQueued_ = 0;
    bool stopping_ = false;
    std::string failure_;
    RendererStats stats_;
    std::function<void(std::uint64_t)> frameHook_;
    std::thread thread_;
};

}  // namespace kv::host
