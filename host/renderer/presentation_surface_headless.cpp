#include "renderer/presentation_surface.h"

namespace kv::host {

const char* PresentationSurfaceExtension()
{
    return VK_EXT_HEADLESS_SURFACE_EXTENSION_NAME;
}

bool CreatePresentationSurface(VkInstance instance, VkSurfaceKHR* surface, std::string* error)
{
    const auto createHeadless =
        reinterpret_cast<PFN_vkCreateHeadlessSurfaceEXT>(vkGetInstanceProcAddr(instance, "vkCreateHeadlessSurfaceEXT"));
    VkHeadlessSurfaceCreateInfoEXT surfaceInfo{};
    surfaceInfo.sType = VK_STRUCTURE_TYPE_HEADLESS_SURFACE_CREATE_INFO_EXT;
    if (!createHeadless || createHeadless(instance, &surfaceInfo, nullptr, surface) != VK_SUCCESS) {
        *surface = VK_NULL_HANDLE;
        if (error) *error = "vkCreateHeadlessSurfaceEXT failed";
        return false;
    }
    return true;
}

// A headless surface takes whatever size the swapchain has.
void FitPresentationSurface(VkSurfaceKHR, std::uint32_t, std::uint32_t) {}

void DestroyPresentationSurface(VkInstance instance, VkSurfaceKHR surface)
{
    vkDestroySurfaceKHR(instance, surface, nullptr);
}

}  // namespace kv::host
