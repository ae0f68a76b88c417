#pragma once
// Ownership of Vulkan objects by type: a DeviceHandle owns one object and destroys it with the device that
// made it, so every error path and every reset unwinds by itself.
#include <memory>
#include <utility>

#include <vulkan/vulkan.h>

namespace kv::capture {

template <class Handle, void (*Destroy)(VkDevice, Handle, const VkAllocationCallbacks*)>
class DeviceHandle {
public:
    DeviceHandle() = default;
    ~DeviceHandle() { reset(); }
    DeviceHandle(DeviceHandle&& other) noexcept
        : device_(other.device_), handle_(std::exchange(other.handle_, VK_NULL_HANDLE))
    {}
    DeviceHandle& operator=(DeviceHandle&& other) noexcept
    {
        if (this != &other) {
            reset();
            device_ = other.device_;
            handle_ = std::exchange(other.handle_, VK_NULL_HANDLE);
        }
        return *this;
    }

    // Where a vkCreate*/vkAllocate* call on `device` writes the new object; what was owned goes first.
    // After a failed call, Forget: Vulkan leaves the handle undefined then.
    Handle* Put(VkDevice device)
    {
        reset();
        device_ = device;
        return &handle_;
    }
    void Forget() { handle_ = VK_NULL_HANDLE; }
    void reset()
    {
        if (handle_ != VK_NULL_HANDLE) Destroy(device_, handle_, nullptr);
        handle_ = VK_NULL_HANDLE;
    }

    Handle get() const { return handle_; }
    operator Handle() const { return handle_; }  // passes on to Vulkan calls as the plain handle

private:
    VkDevice device_ = VK_NULL_HANDLE;
    Handle handle_ = VK_NULL_HANDLE;
};

using OwnedCommandPool = DeviceHandle<VkCommandPool, vkDestroyCommandPool>;
using OwnedFence = DeviceHandle<VkFence, vkDestroyFence>;
using OwnedSemaphore = DeviceHandle<VkSemaphore, vkDestroySemaphore>;
using OwnedShaderModule = DeviceHandle<VkShaderModule, vkDestroyShaderModule>;
using OwnedDescriptorSetLayout = DeviceHandle<VkDescriptorSetLayout, vkDestroyDescriptorSetLayout>;
using OwnedPipelineLayout = DeviceHandle<VkPipelineLayout, vkDestroyPipelineLayout>;
using OwnedPipeline = DeviceHandle<VkPipeline, vkDestroyPipeline>;
using OwnedDescriptorPool = DeviceHandle<VkDescriptorPool, vkDestroyDescriptorPool>;
using OwnedImage = DeviceHandle<VkImage, vkDestroyImage>;
using OwnedImageView = DeviceHandle<VkImageView, vkDestroyImageView>;
using OwnedMemory = DeviceHandle<VkDeviceMemory, vkFreeMemory>;
using OwnedBuffer = DeviceHandle<VkBuffer, vkDestroyBuffer>;

// An instance and a logical device of our own (the capture's probe), destroyed without an allocator.
struct InstanceDestroy {
    void operator()(VkInstance instance) const { vkDestroyInstance(instance, nullptr); }
};
struct DeviceDestroy {
    void operator()(VkDevice device) const { vkDestroyDevice(device, nullptr); }
};
using OwnedInstance = std::unique_ptr<VkInstance_T, InstanceDestroy>;
using OwnedDevice = std::unique_ptr<VkDevice_T, DeviceDestroy>;

}  // namespace kv::capture
