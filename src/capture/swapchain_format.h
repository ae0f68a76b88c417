#pragma once
// The swapchain formats the converter reads, and how. The shader wants the game's pixels as they are
// stored, gamma and all: an sRGB format's blit would decode them to linear light first (grey 128 would
// come out as 55), so its bits are only ever copied, never blitted.
#include <optional>

#include <vulkan/vulkan.h>

namespace kv::capture {

struct SwapchainFormatTraits {
    VkFormat unormTwin;  // the same bits, read without a transfer function
    bool rgbaOrder;  // stored R, G, B, A: copies into the RGBA8 intermediate image as it is
    bool srgb;  // a blit out of this format would decode it
};

// Empty for a format the converter cannot take.
std::optional<SwapchainFormatTraits> CaptureFormatTraits(VkFormat format);

// How a swapchain image reaches the RGBA8 intermediate image: a copy keeps the bits (the shader then
// reads a B, G, R, A image in its own order), and is all an unscaled image needs; a blit scales and turns
// the byte order into R, G, B, A; an sRGB image goes through a copy into its UNORM twin before any blit.
enum class SourcePath { Copy, Blit, CopyThenBlit };

// `scaled`: the intermediate image has another size than the swapchain.
SourcePath ChooseSourcePath(VkFormat swapchainFormat, bool scaled);

}  // namespace kv::capture
