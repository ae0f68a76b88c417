#pragma once
// What the host renderer draws: every frame shows its own number as a grid of big solid blocks, one
// binary digit each, so a recording can be read back frame by frame after H.264 compression and 4:2:0
// chroma subsampling. The grid always spans the whole image, whatever its size.
#include <cstddef>
#include <cstdint>
#include <functional>

namespace kv::host {

struct Rgb {
    std::uint8_t r, g, b;
};

inline constexpr int kPatternColumns = 4;
inline constexpr int kPatternRows = 3;
inline constexpr int kPatternBits = kPatternColumns * kPatternRows;  // frame numbers repeat every 4096 frames
inline constexpr Rgb kBitSet{235, 200, 40};  // bright yellow
inline constexpr Rgb kBitClear{30, 40, 120};  // dark blue: far from the yellow in luma and in both chroma axes

// Bit of the frame number shown by cell (column, row): row-major, bit 0 top left.
inline int CellBit(int column, int row)
{
    return row * kPatternColumns + column;
}

// The colour of pixel (x, y) of frame `frame` in a width x height image.
Rgb PatternPixel(std::uint64_t frame, std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height);

// Fills a width x height image, 4 bytes per pixel, rows `rowPitch` bytes apart. `bgra` selects the
// byte order B, G, R, A (else R, G, B, A); alpha is 255.
void FillPattern(std::uint64_t frame, std::uint32_t width, std::uint32_t height, bool bgra, std::uint8_t* pixels,
                 std::size_t rowPitch);

// Reads a frame number back from any image of the pattern: `luma(x, y)` is sampled at the centre of
// each cell and compared with `threshold`.
std::uint32_t DecodeFrameNumber(const std::function<int(std::uint32_t x, std::uint32_t y)>& luma, std::uint32_t width,
                                std::uint32_t height, int threshold);

}  // namespace kv::host
