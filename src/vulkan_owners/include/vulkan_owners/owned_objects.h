#pragma once
// The owner of each kind of Vulkan object the system and its test host make, all destroyed without an
// allocator (none of them passes one).
#include <memory>

#include <vulkan/vulkan.h>

#include "vulkan_owners/child_handle.h"

namespace kv::vulkan {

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
using OwnedSwapchain = DeviceHandle<VkSwapchainKHR, vkDestroySwapchainKHR>;

// An instance and a logical device of our own; what was made on them must be gone first.
struct InstanceDestroy {
    void operator()(VkInstance instance) const { vkDestroyInstance(instance, nullptr); }
};
struct DeviceDestroy {
    void operator()(VkDevice device) const { vkDestroyDevice(device, nullptr); }
};
using OwnedInstance = std::unique_ptr<VkInstance_T, InstanceDestroy>;
using OwnedDevice = std::unique_ptr<VkDevice_T, DeviceDestroy>;

}  // namespace kv::vulkan
