#pragma once
// The surface the host renderer presents to. Without a window system (Linux) it is a headless surface;
// on Windows there is no such thing, so it is a window of its own whose messages a thread pumps.
#include <cstdint>
#include <string>

#include <vulkan/vulkan.h>

namespace kv::host {

// The instance extension the surface needs besides VK_KHR_surface.
const char* PresentationSurfaceExtension();
bool CreatePresentationSurface(VkInstance instance, VkSurfaceKHR* surface, std::string* error);
// Gives the surface this size, so that a swapchain of that size matches it.
void FitPresentationSurface(VkSurfaceKHR surface, std::uint32_t width, std::uint32_t height);
void DestroyPresentationSurface(VkInstance instance, VkSurfaceKHR surface);

}  // namespace kv::host
