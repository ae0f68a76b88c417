#include "capture/swapchain_format.h"

namespace kv::capture {

std::optional<SwapchainFormatTraits> CaptureFormatTraits(VkFormat format)
{
    switch (format) {
    case VK_FORMAT_R8G8B8A8_UNORM:
        return SwapchainFormatTraits{VK_FORMAT_R8G8B8A8_UNORM, true, false};
    case VK_FORMAT_R8G8B8A8_SRGB:
        return SwapchainFormatTraits{VK_FORMAT_R8G8B8A8_UNORM, true, true};
    case VK_FORMAT_B8G8R8A8_UNORM:
        return SwapchainFormatTraits{VK_FORMAT_B8G8R8A8_UNORM, false, false};
    case VK_FORMAT_B8G8R8A8_SRGB:
        return SwapchainFormatTraits{VK_FORMAT_B8G8R8A8_UNORM, false, true};
    default:
        return std::nullopt;
    }
}

SourcePath ChooseSourcePath(VkFormat swapchainFormat, bool scaled)
{
    const auto traits = CaptureFormatTraits(swapchainFormat);
    if (!traits) return SourcePath::Blit;  // refused at Start; a blit is what Vulkan defines for any format
    // Unscaled, the bits are copied as they are; the shader reads B, G, R in that order itself.
    if (!scaled) return SourcePath::Copy;
    return traits->srgb ? SourcePath::CopyThenBlit : SourcePath::Blit;
}

}  // namespace kv::capture
