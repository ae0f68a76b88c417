#pragma once
// The host game's Vulkan instance and device: lavapipe, a headless surface (no window system needed),
// one graphics queue that can present, and optionally the Khronos validation layer with every message
// it reports kept for tests to assert on.
#include <cstdint>
#include <memory>
#include <string>

#include <vulkan/vulkan.h>

#include "renderer/presentation_surface.h"
#include "renderer/validation_log.h"
#include "vulkan_owners/owned_objects.h"

namespace kv::host {

class RenderDevice {
public:
    // Null with `error` set when any step fails.
    static std::unique_ptr<RenderDevice> Create(bool validation, std::string* error);
    RenderDevice(const RenderDevice&) = delete;
    RenderDevice& operator=(const RenderDevice&) = delete;

    VkInstance Instance() const { return instance_.get(); }
    VkPhysicalDevice Gpu() const { return gpu_; }
    VkSurfaceKHR Surface() const { return surface_; }
    VkDevice Handle() const { return device_.get(); }
    std::uint32_t QueueFamily() const { return queueFamily_; }
    VkQueue Queue() const { return queue_; }
    // Shared, so that what the layer reports while the device and instance are destroyed can still be read.
    const std::shared_ptr<ValidationLog>& Validation() const { return validation_; }

    // Destroys the logical device and makes a new one on the same GPU and queue family, as a game does
    // after a device loss or a settings change. Nothing made on the old device may be left.
    bool RecreateLogicalDevice(std::string* error);
    // Another presentation surface of the instance, for a second window; null with `error` set on failure.
    bool CreateSurface(OwnedPresentationSurface* surface, std::string* error) const;

    // A memory type allowed by `typeBits` with all of `flags`; UINT32_MAX when there is none.
    std::uint32_t FindMemoryType(std::uint32_t typeBits, VkMemoryPropertyFlags flags) const;

private:
    RenderDevice() = default;
    bool Build(bool validation, std::string* error);
    bool CreateInstance(bool validation, std::string* error);
    bool ChooseGpuAndQueueFamily(std::string* error);
    bool CreateLogicalDevice(std::string* error);

    // In the order they are made, so that destruction runs backwards: the device goes before the surface,
    // the surface and the messenger before the instance, and the log outlives the messenger writing to it.
    std::shared_ptr<ValidationLog> validation_ = std::make_shared<ValidationLog>();
    kv::vulkan::OwnedInstance instance_;
    OwnedDebugMessenger messenger_;
    OwnedPresentationSurface surface_;
    VkPhysicalDevice gpu_ = VK_NULL_HANDLE;
    std::uint32_t queueFamily_ = 0;
    VkPhysicalDeviceMemoryProperties memoryProperties_{};
    kv::vulkan::OwnedDevice device_;
    VkQueue queue_ = VK_NULL_HANDLE;  // the device's own
};

}  // namespace kv::host
