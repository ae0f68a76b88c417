// The CPU reference against the defining examples of the conversion, worked by hand; the GPU tests then
// compare the shader with this reference on every sample.
#include <gtest/gtest.h>

#include "support/nv12_reference.h"

namespace {

constexpr double kTolerance = 0.01;  // in 8-bit steps: float rounding and the 8-bit inputs, not the formulas

struct Sample {
    double y, cb, cr;
};

Sample At(const Nv12Samples& s, std::uint32_t x, std::uint32_t y)
{
    const std::uint32_t chromaWidth = (s.width + 1) / 2;
    const std::size_t c = (std::size_t{y / 2} * chromaWidth + x / 2) * 2;
    return {s.y[std::size_t{y} * s.width + x], s.uv[c], s.uv[c + 1]};
}

TEST(Nv12Reference, WhiteIsFullLumaAtTheCentreAndDimmedByTheVignetteAtTheCorner)
{
    RgbaImage image(16, 16);
    image.Fill(255, 255, 255);
    const Nv12Samples s = ReferenceNv12(image);
    EXPECT_NEAR(At(s, 8, 8).y, 235.0, kTolerance);
    EXPECT_NEAR(At(s, 8, 8).cb, 128.0, kTolerance);
    EXPECT_NEAR(At(s, 8, 8).cr, 128.0, kTolerance);
    EXPECT_NEAR(At(s, 0, 0).y, 213.1, kTolerance);  // vignette factor 0.9
    EXPECT_NEAR(At(s, 0, 0).cb, 128.0, kTolerance);
    EXPECT_NEAR(At(s, 0, 0).cr, 128.0, kTolerance);
}

TEST(Nv12Reference, BlackAndGreyKeepNeutralChroma)
{
    RgbaImage black(16, 16);
    black.Fill(0, 0, 0);
    const Sample b = At(ReferenceNv12(black), 8, 8);
    EXPECT_NEAR(b.y, 16.0, kTolerance);
    EXPECT_NEAR(b.cb, 128.0, kTolerance);
    EXPECT_NEAR(b.cr, 128.0, kTolerance);

    // 8-bit grey 128 is 0.50196, a step above the 0.5 of the worked example (125.5).
    RgbaImage grey(16, 16);
    grey.Fill(128, 128, 128);
    const Sample g = At(ReferenceNv12(grey), 8, 8);
    EXPECT_NEAR(g.y, 16.0 + 219.0 * 128.0 / 255.0, kTolerance);
    EXPECT_NEAR(g.cb, 128.0, kTolerance);
    EXPECT_NEAR(g.cr, 128.0, kTolerance);
}

TEST(Nv12Reference, PureRedBlockIsClampedAfterSaturation)
{
    RgbaImage image(16, 16);
    for (std::uint32_t y = 8; y < 10; ++y)
        for (std::uint32_t x = 8; x < 10; ++x) image.Set(x, y, 255, 0, 0);
    const Sample s = At(ReferenceNv12(image), 8, 8);
    EXPECT_NEAR(s.y, 62.5594, kTolerance);
    EXPECT_NEAR(s.cb, 102.335872, kTolerance);
    EXPECT_NEAR(s.cr, 240.0, kTolerance);
}

TEST(Nv12Reference, UnclampedColourKeepsItsLuma)
{
    // 0.6 and 0.4 are 153 and 102 in 8 bits exactly.
    RgbaImage image(16, 16);
    image.Fill(153, 102, 102);
    EXPECT_NEAR(At(ReferenceNv12(image), 8, 8).y, 112.91188, kTolerance);
}

TEST(Nv12Reference, ChromaIsAveragedBeforeGrading)
{
    RgbaImage image(16, 16);
    image.Set(8, 8, 255, 0, 0);
    image.Set(9, 8, 255, 0, 0);
    image.Set(8, 9, 0, 0, 255);
    image.Set(9, 9, 0, 0, 255);
    const Sample s = At(ReferenceNv12(image), 8, 8);
    EXPECT_NEAR(s.cb, 177.343, kTolerance);  // grading first would give about 171.168
    EXPECT_NEAR(s.cr, 186.141, kTolerance);  // and about 178.865
}

TEST(Nv12Reference, OddEdgesAverageTheirOwnColumnAndRowTwice)
{
    // A 3x3 image: the chroma sample of the last column and row comes from its one pixel alone.
    RgbaImage image(3, 3);
    image.Fill(0, 0, 0);
    image.Set(2, 2, 255, 0, 0);
    const Nv12Samples s = ReferenceNv12(image);
    ASSERT_EQ(s.uv.size(), 2u * 2u * 2u);
    RgbaImage single(3, 3);
    single.Fill(255, 0, 0);
    EXPECT_NEAR(At(s, 2, 2).cr, At(ReferenceNv12(single), 2, 2).cr, 1e-9);
    EXPECT_GT(At(s, 2, 2).cr, 200.0);
    EXPECT_NEAR(At(s, 0, 2).cr, 128.0, kTolerance);  // the red pixel is in no other block
}

}  // namespace
