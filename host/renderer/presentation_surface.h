#pragma once
// The surface the host renderer presents to. Without a window system (Linux) it is a headless surface;
// on Windows there is no such thing, so it is a window of its own whose messages a thread pumps.
#include <cstdint>
#include <string>

#include <vulkan/vulkan.h>

#include "vulkan_owners/child_handle.h"

namespace kv::host {

// The instance extension the surface needs besides VK_KHR_surface.
const char* PresentationSurfaceExtension();

// Destroys the surface and what stands behind it (the window, on Windows); called as vkDestroySurfaceKHR
// is, so that an owner can hold the surface.
void DestroyPresentationSurface(VkInstance instance, VkSurfaceKHR surface, const VkAllocationCallbacks* allocator);
using OwnedPresentationSurface = kv::vulkan::InstanceHandle<VkSurfaceKHR, DestroyPresentationSurface>;

// Null `surface` with `error` set on failure.
bool CreatePresentationSurface(VkInstance instance, OwnedPresentationSurface* surface, std::string* error);
// Gives the surface this size, so that a swapchain of that size matches it.
void FitPresentationSurface(VkSurfaceKHR surface, std::uint32_t width, std::uint32_t height);

}  // namespace kv::host
