/*
 * Headless variant of the presentation surface: a VK_EXT_headless_surface surface with nothing
 * behind it. Destroying it is plain vkDestroySurfaceKHR, and fitting it to a size does nothing.
 */
#include "renderer/presentation_surface.h"

namespace kv::host {

const char* PresentationSurfaceExtension()
{
    return VK_EXT_HEADLESS_SURFACE_EXTENSION_NAME;
}

bool CreatePresentationSurface(VkInstance instance, OwnedPresentationSurface* surface, std::string* error)
{
    // An extension command, so it is fetched through the instance; a null pointer counts as
    // failure below.
    const auto createHeadless =
        reinterpret_cast<PFN_vkCreateHeadlessSurfaceEXT>(vkGetInstanceProcAddr(instance, "vkCreateHeadlessSurfaceEXT"));
    VkHeadlessSurfaceCreateInfoEXT surfaceInfo{};
    surfaceInfo.sType = VK_STRUCTURE_TYPE_HEADLESS_SURFACE_CREATE_INFO_EXT;
    if (createHeadless && createHeadless(instance, &surfaceInfo, nullptr, surface->Put(instance)) == VK_SUCCESS)
        return true;
    // Reached on every failure, including when the create function was not found.
    surface->Forget();
    if (error) *error = "vkCreateHeadlessSurfaceEXT failed";
    return false;
}

// A headless surface takes whatever size the swapchain has.
void FitPresentationSurface(VkSurfaceKHR, std::uint32_t, std::uint32_t) {}

void DestroyPresentationSurface(VkInstance instance, VkSurfaceKHR surface, const VkAllocationCallbacks* allocator)
{
    vkDestroySurfaceKHR(instance, surface, allocator);
}

}  // namespace kv::host
