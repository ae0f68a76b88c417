#pragma once
// The NV12 conversion computed on the CPU, as the shader is defined: 32-bit float arithmetic on the
// normalised channels, saturation x1.2, the vignette, BT.709 limited range, chroma of each 2x2 block
// averaged before grading. Values are kept unrounded, in 8-bit steps (0..255), so a test can compare
// the GPU's bytes with them within one step and check the defining examples exactly.
#include <cstdint>
#include <vector>

struct RgbaImage {
    RgbaImage(std::uint32_t width, std::uint32_t height) : width(width), height(height), pixels(width * height * 4) {}

    std::uint8_t* At(std::uint32_t x, std::uint32_t y) { return &pixels[(y * width + x) * 4]; }
    const std::uint8_t* At(std::uint32_t x, std::uint32_t y) const { return &pixels[(y * width + x) * 4]; }
    void Fill(std::uint8_t r, std::uint8_t g, std::uint8_t b);
    void Set(std::uint32_t x, std::uint32_t y, std::uint8_t r, std::uint8_t g, std::uint8_t b);

    std::uint32_t width;
    std::uint32_t height;
    std::vector<std::uint8_t> pixels;  // R, G, B, A per pixel, rows top to bottom, tightly packed
};

struct Nv12Samples {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<double> y;  // width x height
    std::vector<double> uv;  // ceil(width/2) x ceil(height/2) pairs: Cb, Cr
};

Nv12Samples ReferenceNv12(const RgbaImage& image);

// Every byte random (alpha too: the conversion must ignore it), the same for the same seed.
RgbaImage RandomRgbaImage(std::uint32_t width, std::uint32_t height, unsigned seed);
