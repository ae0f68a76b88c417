#pragma once
// Where an NV12 picture lies in the converter's readback buffer: the luma rows, tightly packed, then the
// interleaved (Cb, Cr) rows, tightly packed, from an aligned offset. 4:2:0 keeps the last column and row of
// an odd width or height, so the chroma plane is half the size rounded up.
#include <cstdint>

namespace kv::capture {

struct Nv12Layout {
    constexpr Nv12Layout(std::uint32_t width, std::uint32_t height)
        : width(width), height(height), chromaWidth((width + 1) / 2), chromaHeight((height + 1) / 2),
          // Buffer offsets of image copies must be multiples of the texel size, and of 4 on some queues.
          uvOffset((std::uint64_t{width} * height + 15) & ~std::uint64_t{15}),
          totalBytes(uvOffset + std::uint64_t{chromaWidth} * chromaHeight * 2)
    {}

    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t chromaWidth;
    std::uint32_t chromaHeight;
    std::uint64_t uvOffset;
    std::uint64_t totalBytes;
};

}  // namespace kv::capture
