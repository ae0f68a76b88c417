#pragma once
// A Vulkan instance and device on the machine's driver (lavapipe here) with the Khronos validation layer
// enabled and the host's validation log (host/renderer/validation_log.h) recording what the layer
// reports, from any thread. A test fails on any validation error by checking ValidationErrors()
// (EXPECT_NO_VALIDATION_ERRORS below). Every Vulkan object here has its owner (src/vulkan_owners).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <vulkan/vulkan.h>

#include "renderer/validation_log.h"
#include "vulkan_owners/owned_objects.h"

struct VulkanTestDeviceOptions {
    std::uint32_t apiVersion = VK_API_VERSION_1_1;
    std::vector<const char*> instanceExtensions;
    // Swapchain images are handed around in VK_IMAGE_LAYOUT_PRESENT_SRC_KHR, which needs this extension.
    std::vector<const char*> deviceExtensions = {VK_KHR_SWAPCHAIN_EXTENSION_NAME};
    // The validation layer and the messenger; off only for benchmarks.
    bool validation = true;
    // Also report missing or wrong barriers (slower, still fine for small images).
    bool synchronizationValidation = true;
};

class VulkanTestDevice {
public:
    explicit VulkanTestDevice(const VulkanTestDeviceOptions& options = {});
    ~VulkanTestDevice();
    VulkanTestDevice(const VulkanTestDevice&) = delete;
    VulkanTestDevice& operator=(const VulkanTestDevice&) = delete;

    // Destroys the device, the messenger and the instance (also done by the destructor). The messages stay:
    // objects left undestroyed on the device are reported here as errors.
    void Close();

    // Empty when instance, messenger, device and queue exist; otherwise what failed.
    const std::string& SetupError() const { return setupError_; }

    std::vector<std::string> ValidationErrors() const { return validation_.Errors(); }
    std::vector<std::string> ValidationWarnings() const { return validation_.Warnings(); }
    void ClearValidationMessages() { validation_.Clear(); }

    // Records commands into a one-time command buffer, submits them on the queue (signalling
    // signalSemaphore when given) and waits for the queue.
    void RunCommands(const std::function<void(VkCommandBuffer)>& record, VkSemaphore signalSemaphore = VK_NULL_HANDLE);

    // A buffer in host-visible, coherent memory, mapped while the memory lives.
    struct HostBuffer {
        kv::vulkan::OwnedMemory memory;  // declared first, so that it goes after the buffer bound to it
        kv::vulkan::OwnedBuffer buffer;
        void* data = nullptr;
    };
    HostBuffer CreateHostBuffer(VkDeviceSize size, VkBufferUsageFlags usage);

    VkDevice Device() const { return device_.get(); }
    std::uint32_t QueueFamily() const { return queueFamily_; }  // the first family with graphics and compute
    VkQueue Queue() const { return queue_; }
    const VkPhysicalDeviceMemoryProperties& MemoryProperties() const { return memoryProperties_; }

private:
    bool CreateInstance(const VulkanTestDeviceOptions& options);
    bool CreateDevice(const VulkanTestDeviceOptions& options);

    std::string setupError_;
    // In the order they are made, so that destruction runs backwards; the log outlives the messenger.
    kv::host::ValidationLog validation_;
    kv::vulkan::OwnedInstance instance_;
    kv::host::OwnedDebugMessenger messenger_;
    VkPhysicalDevice physicalDevice_ = VK_NULL_HANDLE;
    std::uint32_t queueFamily_ = 0;
    VkPhysicalDeviceMemoryProperties memoryProperties_{};
    kv::vulkan::OwnedDevice device_;
    VkQueue queue_ = VK_NULL_HANDLE;  // the device's own
};

// Fails the test with every recorded validation error, one per line.
#define EXPECT_NO_VALIDATION_ERRORS(testDevice)                                                                        \
    do {                                                                                                               \
        const std::vector<std::string> kvValidationErrors = (testDevice).ValidationErrors();                           \
        std::string kvValidationText;                                                                                  \
        for (const std::string& kvError : kvValidationErrors) kvValidationText += kvError + "\n";                      \
        EXPECT_TRUE(kvValidationErrors.empty()) << kvValidationText;                                                   \
    } while (false)
