#pragma once
// A Vulkan instance and device on the machine's driver (lavapipe here) with the Khronos validation layer
// enabled and a debug-utils messenger that records what the layer reports, from any thread. A test fails
// on any validation error by checking ValidationErrors() (EXPECT_NO_VALIDATION_ERRORS below).
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <vulkan/vulkan.h>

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

    std::vector<std::string> ValidationErrors() const;
    std::vector<std::string> ValidationWarnings() const;
    void ClearValidationMessages();

    // Records commands into a one-time command buffer, submits them on `queue` (signalling signalSemaphore
    // when given) and waits for the queue.
    void RunCommands(const std::function<void(VkCommandBuffer)>& record, VkSemaphore signalSemaphore = VK_NULL_HANDLE);

    // A buffer in host-visible, coherent memory, mapped; freed with DestroyHostBuffer.
    struct HostBuffer {
        VkBuffer buffer = VK_NULL_HANDLE;
        VkDeviceMemory memory = VK_NULL_HANDLE;
        void* data = nullptr;
    };
    HostBuffer CreateHostBuffer(VkDeviceSize size, VkBufferUsageFlags usage);
    void DestroyHostBuffer(HostBuffer& buffer);

    VkInstance instance = VK_NULL_HANDLE;
    VkPhysicalDevice physicalDevice = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    std::uint32_t queueFamily = 0;  // the first family with graphics and compute
    VkQueue queue = VK_NULL_HANDLE;
    VkPhysicalDeviceMemoryProperties memoryProperties{};
    VkPhysicalDeviceProperties properties{};

private:
    static VKAPI_ATTR VkBool32 VKAPI_CALL OnMessage(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                                    VkDebugUtilsMessageTypeFlagsEXT types,
                                                    const VkDebugUtilsMessengerCallbackDataEXT* data, void* self);

    std::string setupError_;
    VkDebugUtilsMessengerEXT messenger_ = VK_NULL_HANDLE;
    VkCommandPool commandPool_ = VK_NULL_HANDLE;
    mutable std::mutex messagesMutex_;
    std::vector<std::string> errors_;
    std::vector<std::string> warnings_;
};

// Fails the test with every recorded validation error, one per line.
#define EXPECT_NO_VALIDATION_ERRORS(testDevice)                                                                        \
    do {                                                                                                               \
        const std::vector<std::string> kvValidationErrors = (testDevice).ValidationErrors();                           \
        std::string kvValidationText;                                                                                  \
        for (const std::string& kvError : kvValidationErrors) kvValidationText += kvError + "\n";                      \
        EXPECT_TRUE(kvValidationErrors.empty()) << kvValidationText;                                                   \
    } while (false)
