/*
 * Lets a test make chosen Vulkan calls fail once. The linker's --wrap sends each listed call to
 * its __wrap_ function, which asks ShouldFail and then either returns
 * VK_ERROR_OUT_OF_DEVICE_MEMORY without reaching the driver or forwards to __real_. FailOnce arms
 * a countdown for one call, ShouldFail uses up one step of it on each call, and Reset disarms them
 * all. The counters are atomics shared by every thread.
 */
#include "vulkan_fault_injection.h"

#include <vulkan/vulkan.h>

void VulkanFaults::FailOnce(VulkanCall call, int skip)
{
    // Stored as skip + 1 so that zero means disarmed. With skip 2 the countdown is 3, and the
    // third call from now sees 1 and fails.
    countdown[static_cast<int>(call)] = skip + 1;
}

void VulkanFaults::Reset()
{
    // Also disarms a failure that was armed but never reached, so one test's leftover countdown
    // cannot fire in the next test.
    for (std::atomic<int>& remaining : countdown) remaining = 0;
}

bool VulkanFaults::ShouldFail(VulkanCall call)
{
    std::atomic<int>& remaining = countdown[static_cast<int>(call)];
    int value = remaining.load();
    // Decrements only while positive, so concurrent callers each use up a distinct step and a
    // disarmed counter stays at zero. When compare_exchange_weak loses a race it reloads value and
    // the loop retries.
    while (value > 0 && !remaining.compare_exchange_weak(value, value - 1)) {}
    // value is the count before this call's decrement, so only the call that takes it from 1 to 0
    // fails.
    return value == 1;
}

// The wrapped entry points: the linker sends the test binary's calls here, and __real_ to the loader.
extern "C" {

VkResult __real_vkCreateImageView(VkDevice, const VkImageViewCreateInfo*, const VkAllocationCallbacks*, VkImageView*);
VkResult __real_vkAllocateMemory(VkDevice, const VkMemoryAllocateInfo*, const VkAllocationCallbacks*, VkDeviceMemory*);
VkResult __real_vkCreateComputePipelines(VkDevice, VkPipelineCache, uint32_t, const VkComputePipelineCreateInfo*,
                                         const VkAllocationCallbacks*, VkPipeline*);
VkResult __real_vkBeginCommandBuffer(VkCommandBuffer, const VkCommandBufferBeginInfo*);
VkResult __real_vkQueueSubmit(VkQueue, uint32_t, const VkSubmitInfo*, VkFence);

VkResult __wrap_vkCreateImageView(VkDevice device, const VkImageViewCreateInfo* info,
                                  const VkAllocationCallbacks* allocator, VkImageView* view)
{
    if (VulkanFaults::ShouldFail(VulkanCall::CreateImageView)) return VK_ERROR_OUT_OF_DEVICE_MEMORY;
    return __real_vkCreateImageView(device, info, allocator, view);
}

VkResult __wrap_vkAllocateMemory(VkDevice device, const VkMemoryAllocateInfo* info,
                                 const VkAllocationCallbacks* allocator, VkDeviceMemory* memory)
{
    if (VulkanFaults::ShouldFail(VulkanCall::AllocateMemory)) return VK_ERROR_OUT_OF_DEVICE_MEMORY;
    return __real_vkAllocateMemory(device, info, allocator, memory);
}

VkResult __wrap_vkCreateComputePipelines(VkDevice device, VkPipelineCache cache, uint32_t count,
                                         const VkComputePipelineCreateInfo* infos,
                                         const VkAllocationCallbacks* allocator, VkPipeline* pipelines)
{
    if (VulkanFaults::ShouldFail(VulkanCall::CreateComputePipelines)) {
        // Every one of the count output slots is set to VK_NULL_HANDLE, so a caller that destroys
        // the handles it got back finds none to destroy.
        for (uint32_t i = 0; i < count; ++i) pipelines[i] = VK_NULL_HANDLE;
        return VK_ERROR_OUT_OF_DEVICE_MEMORY;
    }
    return __real_vkCreateComputePipelines(device, cache, count, infos, allocator, pipelines);
}

VkResult __wrap_vkBeginCommandBuffer(VkCommandBuffer commandBuffer, const VkCommandBufferBeginInfo* info)
{
    if (VulkanFaults::ShouldFail(VulkanCall::BeginCommandBuffer)) return VK_ERROR_OUT_OF_DEVICE_MEMORY;
    return __real_vkBeginCommandBuffer(commandBuffer, info);
}

VkResult __wrap_vkQueueSubmit(VkQueue queue, uint32_t count, const VkSubmitInfo* submits, VkFence fence)
{
    if (VulkanFaults::ShouldFail(VulkanCall::QueueSubmit)) return VK_ERROR_OUT_OF_DEVICE_MEMORY;
    return __real_vkQueueSubmit(queue, count, submits, fence);
}

}  // extern "C"
