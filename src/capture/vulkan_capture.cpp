#include "capture/vulkan_capture.h"

#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/buffer.h>
}

#include "capture/driver_detours.h"
#include "capture/frame_timing.h"
#include "capture/upload_slots.h"
#include "tier0/dbg.h"

using kv::capture::ClampFps;
using kv::capture::EncoderExtent;
using kv::capture::WithMp4Extension;

VulkanCapture::VulkanCapture()
{
    nv12.capture = {&gameDevice, &graphicsQueueFamily, &memoryProperties, &swapchainWidth, &swapchainHeight};
}

// Only the object's own memory goes: Vulkan objects, FFmpeg objects and hooks are Shutdown's work.
VulkanCapture::~VulkanCapture() = default;

bool VulkanCapture::Init()
{
    bool ok = CreateProbeDevice();
    if (ok) ok = GpuCanCapture(physicalDevice) && InstallDriverDetours(*this);
    DestroyProbeDevice();
    return ok;
}

void VulkanCapture::Shutdown()
{
    Stop();
    presentHook.Disable();
    swapchainHook.Disable();

    std::lock_guard lock(captureMutex);
    if (const VkDevice device = gameDevice.load()) {
        // A present may still wait on any of these, retired ones included.
        vkDeviceWaitIdle(device);
        for (VkSemaphore semaphore : imageSemaphores) vkDestroySemaphore(device, semaphore, nullptr);
        for (VkSemaphore semaphore : retiredSemaphores) vkDestroySemaphore(device, semaphore, nullptr);
    }
    imageSemaphores.clear();
    retiredSemaphores.clear();
    swapchainImages.clear();
    swapchain = VK_NULL_HANDLE;
    gameDevice.store(VK_NULL_HANDLE);
    hwDevice.reset();
}

bool VulkanCapture::Start(const char* path, int fps, const char* encoderName, int quality)
{
    std::lock_guard lock(captureMutex);
    return StartLocked(path, fps, encoderName, quality);
}

bool VulkanCapture::StartLocked(const char* path, int requestedFps, const char* requestedEncoder, int requestedQuality)
{
    if (recording.load() || path == nullptr || *path == '\0' || swapchain == VK_NULL_HANDLE ||
        gameDevice.load() == VK_NULL_HANDLE || swapchainImages.empty()) {
        return false;
    }
    outputPath = WithMp4Extension(path);
    fps = ClampFps(requestedFps);
    quality = requestedQuality;
    encoderName = requestedEncoder ? requestedEncoder : "";
    audioSampleRate = 44100;

    if (!EnsureSemaphores()) return false;
    if (!OpenEncoder(EncoderExtent(swapchainWidth), EncoderExtent(swapchainHeight))) {
        CloseEncoder();
        return false;
    }
    framesToSkip = 1;
    recording.exchange(true);
    return true;
}

void VulkanCapture::Stop()
{
    std::lock_guard lock(captureMutex);
    StopLocked();
}

void VulkanCapture::StopLocked()
{
    // A recording that a capture failure already ended has left nothing open.
    if (!recording.load() && videoCodec == nullptr && formatContext == nullptr && nv12.commandPool == VK_NULL_HANDLE) {
        return;
    }
    recording.exchange(false);
    // The last frame goes to the encoder first, so that FFmpeg can be made to let go of its uploads
    // before the encoder and its frame pool are released.
    FitLastFrameToSound();
    SubmitPendingFrame();
    if (videoCodec != nullptr) ReleaseUploadSlots(videoCodec->hw_frames_ctx);
    CloseEncoder();
    nv12.Destroy();
}

bool VulkanCapture::EnsureSemaphores()
{
    const VkDevice device = gameDevice.load();
    while (imageSemaphores.size() < swapchainImages.size()) {
        const VkSemaphoreCreateInfo createInfo{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO, nullptr, 0};
        VkSemaphore semaphore = VK_NULL_HANDLE;
        if (vkCreateSemaphore(device, &createInfo, nullptr, &semaphore) != VK_SUCCESS) {
            ConWarning("[Recorder] ERROR: vkCreateSemaphore failed\n");
            return false;
        }
        imageSemaphores.push_back(semaphore);
    }
    return true;
}

std::int32_t VulkanCapture::GetFrameCount() const
{
    return static_cast<std::int32_t>(frameIndex.load(std::memory_order_relaxed));
}

void VulkanCapture::SetFrameCallback(FrameCallback callback)
{
    {
        std::lock_guard lock(captureMutex);
        std::swap(frameCallback, callback);
    }
    // `callback` now holds the replaced one: it is destroyed here, outside the lock, in case its
    // destruction reaches back into the capture.
}
