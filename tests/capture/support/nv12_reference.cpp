/*
 * Computes on the CPU the unrounded NV12 samples the shader should produce. Each pixel's luma
 * comes from its own graded colour. Each 2x2 block gets one Cb/Cr pair, taken from the block's
 * averaged colour and graded with the vignette of the block's top-left pixel. Fill, Set and
 * RandomRgbaImage build the input images.
 */
#include "nv12_reference.h"

#include <algorithm>
#include <random>

namespace {

struct Rgb {
    float r, g, b;
};

constexpr float kLumaWeights[3] = {0.2126f, 0.7152f, 0.0722f};
constexpr float kCbWeights[3] = {-0.114572f, -0.385428f, 0.5f};
constexpr float kCrWeights[3] = {0.5f, -0.454153f, -0.045847f};

float Dot(const Rgb& c, const float (&w)[3])
{
    return c.r * w[0] + c.g * w[1] + c.b * w[2];
}

Rgb Read(const RgbaImage& image, std::uint32_t x, std::uint32_t y)
{
    const std::uint8_t* p = image.At(x, y);
    return {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f};
}

// Pushes each channel 1.2 times as far from the pixel's luma, scales it by the vignette and clamps
// it to 0..1; for white (1,1,1) the luma is 1, each channel stays 1, and Y becomes 16 + 219 = 235.
Rgb Grade(const Rgb& c, float vignette)
{
    const float luma = Dot(c, kLumaWeights);
    auto channel = [&](float value) {
        const float saturated = luma * (1.0f - 1.2f) + value * 1.2f;  // GLSL mix(luma, value, 1.2)
        return std::clamp(saturated * vignette, 0.0f, 1.0f);
    };
    return {channel(c.r), channel(c.g), channel(c.b)};
}

}  // namespace

void RgbaImage::Fill(std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) Set(x, y, r, g, b);
}

void RgbaImage::Set(std::uint32_t x, std::uint32_t y, std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    std::uint8_t* p = At(x, y);
    p[0] = r;
    p[1] = g;
    p[2] = b;
    // Alpha is always opaque here; only RandomRgbaImage gives random alpha.
    p[3] = 255;
}

Nv12Samples ReferenceNv12(const RgbaImage& image)
{
    Nv12Samples out;
    out.width = image.width;
    out.height = image.height;
    const std::uint32_t chromaWidth = (image.width + 1) / 2;
    out.y.resize(std::size_t{image.width} * image.height);
    out.uv.resize(std::size_t{chromaWidth} * ((image.height + 1) / 2) * 2);

    const float halfX = image.width * 0.5f;
    const float halfY = image.height * 0.5f;
    for (std::uint32_t y = 0; y < image.height; ++y) {
        for (std::uint32_t x = 0; x < image.width; ++x) {
            const float dx = (static_cast<float>(x) - halfX) / halfX;
            const float dy = (static_cast<float>(y) - halfY) / halfY;
            // 1 at the centre, falling to 0.9 at the corner (0,0), where dx and dy are both -1.
            const float vignette = 1.0f - (dx * dx + dy * dy) * 0.05f;

            const Rgb c = Read(image, x, y);
            out.y[std::size_t{y} * image.width + x] = 16.0 + 219.0 * Dot(Grade(c, vignette), kLumaWeights);

            // Chroma is computed only at even x and y, the top-left pixel of each 2x2 block.
            if (((x | y) & 1) != 0) continue;
            // At an odd edge the block's missing column or row is this pixel's own.
            const std::uint32_t qx = std::min(x + 1, image.width - 1);
            const std::uint32_t qy = std::min(y + 1, image.height - 1);
            const Rgb c1 = Read(image, qx, y), c2 = Read(image, x, qy), c3 = Read(image, qx, qy);
            const Rgb average{(c.r + c1.r + c2.r + c3.r) * 0.25f, (c.g + c1.g + c2.g + c3.g) * 0.25f,
                              (c.b + c1.b + c2.b + c3.b) * 0.25f};
            const Rgb a = Grade(average, vignette);
            // Each block's Cb, Cr pair is interleaved; for x = 2, y = 2 and chromaWidth 2 the pair
            // starts at (1 * 2 + 1) * 2 = 6.
            const std::size_t at = (std::size_t{y / 2} * chromaWidth + x / 2) * 2;
            out.uv[at] = 128.0 + 224.0 * Dot(a, kCbWeights);
            out.uv[at + 1] = 128.0 + 224.0 * Dot(a, kCrWeights);
        }
    }
    return out;
}

RgbaImage RandomRgbaImage(std::uint32_t width, std::uint32_t height, unsigned seed)
{
    std::mt19937 random(seed);
    RgbaImage image(width, height);
    for (std::uint8_t& byte : image.pixels) byte = static_cast<std::uint8_t>(random());
    return image;
}
