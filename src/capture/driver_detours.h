#pragma once
// What the capture needs from the Vulkan driver beneath every layer and loader: the GPU check of the
// probe, and the three detoured entry points plus the driver's own swapchain-image query.
#include <cstddef>
#include <cstdint>
#include <vector>

#include <vulkan/vulkan.h>

#include "capture/capture_status.h"

namespace kv::capture {

class SwapchainWatch;
class VulkanCapture;

// Index of the GPU the capture tests: the first discrete GPU in the loader's order, else the first.
// `types` must not be empty.
std::size_t ChooseGpuIndex(const std::vector<VkPhysicalDeviceType>& types);

// Steps of Init after the probe device exists: the H.264 encode extension and RGBA8 storage images,
// each failure naming the GPU.
CaptureStatus GpuCanCapture(VkPhysicalDevice physicalDevice);

// Looks the driver's entry points up on the probe device and detours vkQueuePresentKHR,
// vkCreateSwapchainKHR and vkDestroySwapchainKHR to the capture's detour members, on the watch's hooks.
// Fails when an entry point is missing or a hook cannot be put in place, naming the routine and why
// ("[kelvarin] Recorder needs the driver's present: ..."); none of the three is left in place then.
CaptureStatus InstallDriverDetours(VkDevice probe, SwapchainWatch& watch, VulkanCapture& capture);

// The driver's own vkGetSwapchainImagesKHR, for use inside the swapchain detour: the swapchain just made
// is not yet known to the layers above the driver (they learn of it when the call returns to them).
VkResult DriverGetSwapchainImages(VkDevice device, VkSwapchainKHR swapchain, std::uint32_t* count, VkImage* images);

}  // namespace kv::capture
