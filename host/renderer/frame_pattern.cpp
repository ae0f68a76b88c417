/*
 * Draws and reads back a 4x3 grid that shows the low 12 bits of a frame number, one cell per bit.
 * FillPattern colours each pixel by its cell's bit. DecodeFrameNumber samples luma at cell centres
 * taken from the same integer split, so at a given size each sample lands in the cell its bit was
 * drawn in.
 */
#include "renderer/frame_pattern.h"

namespace kv::host {
namespace {

// The cell a coordinate falls in: cells split the extent as evenly as integers allow.
int CellOf(std::uint32_t coordinate, std::uint32_t extent, int cells)
{
    // Multiplies before dividing, in 64 bits. With extent 1000 and 3 cells, x 333 gives 999/1000 =
    // 0 and x 334 gives 1002/1000 = 1.
    return static_cast<int>(static_cast<std::uint64_t>(coordinate) * cells / extent);
}

// The centre of cell `cell` along an extent.
std::uint32_t CellCentre(int cell, std::uint32_t extent, int cells)
{
    // begin and end round extent*cell/cells up, giving a cell's first coordinate and its
    // successor's. Example: extent 1000, 3 cells, cell 1: begin 334, end 667, centre 500.
    const std::uint64_t begin = (static_cast<std::uint64_t>(extent) * cell + cells - 1) / cells;
    const std::uint64_t end = (static_cast<std::uint64_t>(extent) * (cell + 1) + cells - 1) / cells;
    return static_cast<std::uint32_t>((begin + end) / 2);
}

}  // namespace

Rgb PatternPixel(std::uint64_t frame, std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height)
{
    const int bit = CellBit(CellOf(x, width, kPatternColumns), CellOf(y, height, kPatternRows));
    // Bits above 11 never show, so frame 4097 draws as frame 1.
    return (frame >> bit) & 1 ? kBitSet : kBitClear;
}

void FillPattern(std::uint64_t frame, std::uint32_t width, std::uint32_t height, bool bgra, std::uint8_t* pixels,
                 std::size_t rowPitch)
{
    for (std::uint32_t y = 0; y < height; ++y) {
        std::uint8_t* row = pixels + y * rowPitch;
        for (std::uint32_t x = 0; x < width; ++x) {
            const Rgb colour = PatternPixel(frame, x, y, width, height);
            std::uint8_t* pixel = row + 4 * static_cast<std::size_t>(x);
            pixel[0] = bgra ? colour.b : colour.r;
            pixel[1] = colour.g;
            pixel[2] = bgra ? colour.r : colour.b;
            pixel[3] = 255;
        }
    }
}

std::uint32_t DecodeFrameNumber(const std::function<int(std::uint32_t x, std::uint32_t y)>& luma, std::uint32_t width,
                                std::uint32_t height, int threshold)
{
    std::uint32_t frame = 0;
    for (int row = 0; row < kPatternRows; ++row) {
        for (int column = 0; column < kPatternColumns; ++column) {
            const std::uint32_t x = CellCentre(column, width, kPatternColumns);
            const std::uint32_t y = CellCentre(row, height, kPatternRows);
            if (luma(x, y) > threshold) frame |= 1u << CellBit(column, row);
        }
    }
    return frame;
}

}  // namespace kv::host
