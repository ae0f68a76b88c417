#pragma once
// The host game's Vulkan instance and device: lavapipe, a headless surface (no window system needed),
// one graphics queue that can present, and optionally the Khronos validation layer with every message
// it reports kept for tests to assert on.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <vulkan/vulkan.h>

namespace kv::host {

// What the validation layer reported, in order; each entry starts with its severity.
class ValidationLog {
public:
    void Add(VkDebugUtilsMessageSeverityFlagBitsEXT severity, const char* message);
    std::vector<std::string> Errors() const;
    std::vector<std::string> Warnings() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> errors_;
    std::vector<std::string> warnings_;
};

class RenderDevice {
public:
    // Null with `error` set when any step fails.
    static std::unique_ptr<RenderDevice> Create(bool validation, std::string* error);
    ~RenderDevice();
    RenderDevice(const RenderDevice&) = delete;
    RenderDevice& operator=(const RenderDevice&) = delete;

    VkInstance instance = VK_NULL_HANDLE;
    VkPhysicalDevice physicalDevice = VK_NULL_HANDLE;
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    std::uint32_t queueFamily = 0;
    VkQueue queue = VK_NULL_HANDLE;
    VkPhysicalDeviceMemoryProperties memoryProperties{};
    // Shared, so that what the layer reports while the device and instance are destroyed can still be read.
    std::shared_ptr<ValidationLog> validation = std::make_shared<ValidationLog>();

    // Destroys the logical device and makes a new one on the same GPU and queue family, as a game does
    // after a device loss or a settings change. Nothing made on the old device may be left.
    bool RecreateLogicalDevice(std::string* error);
    // Another headless surface of the instance, for a second window; null on failure.
    VkSurfaceKHR CreateSurface() const;

    // A memory type allowed by `typeBits` with all of `flags`; UINT32_MAX when there is none.
    std::uint32_t FindMemoryType(std::uint32_t typeBits, VkMemoryPropertyFlags flags) const;

private:
    RenderDevice() = default;
    bool Build(bool validation, std::string* error);
    bool ChooseGpuAndQueueFamily(std::string* error);
    bool CreateLogicalDevice(std::string* error);
    VkDebugUtilsMessengerEXT messenger_ = VK_NULL_HANDLE;
};

}  // namespace kv::host
