// The compute shader on the GPU against the CPU reference, every sample within one 8-bit step (Vulkan
// lets a float-to-unorm conversion round to either neighbour), for both layouts of the NV12 planes.
#include <cmath>
#include <cstdio>
#include <array>
#include <functional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "support/nv12_reference.h"
#include "support/nv12_test_rig.h"
#include "support/validated_device_test.h"

namespace {

// Compares every sample; reports the worst one and the first few beyond one step.
::testing::AssertionResult WithinOneStep(const Nv12Bytes& gpu, const Nv12Samples& reference)
{
    if (gpu.y.size() != reference.y.size() || gpu.uv.size() != reference.uv.size())
        return ::testing::AssertionFailure() << "plane sizes differ: " << gpu.y.size() << "/" << gpu.uv.size() << " vs "
                                             << reference.y.size() << "/" << reference.uv.size();
    std::ostringstream failures;
    int failureCount = 0;
    double worst = 0.0;
    auto check = [&](const char* plane, const std::vector<std::uint8_t>& got, const std::vector<double>& want,
                     std::uint32_t rowSamples) {
        for (std::size_t i = 0; i < got.size(); ++i) {
            const double error = std::fabs(got[i] - want[i]);
            worst = std::max(worst, error);
            if (error > 1.0 && ++failureCount <= 8)
                failures << plane << " sample " << i % rowSamples << "," << i / rowSamples << ": got " << int(got[i])
                         << ", want " << want[i] << "\n";
        }
    };
    check("Y", gpu.y, reference.y, gpu.width);
    check("UV", gpu.uv, reference.uv, (gpu.width + 1) / 2 * 2);
    if (failureCount > 0)
        return ::testing::AssertionFailure()
            << failureCount << " samples off by more than one step (worst " << worst << ")\n"
            << failures.str();
    return ::testing::AssertionSuccess() << "worst " << worst;
}

RgbaImage Solid(std::uint32_t width, std::uint32_t height, std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    RgbaImage image(width, height);
    image.Fill(r, g, b);
    return image;
}

// A 2x2 block at the centre of a black 16x16 image: top row `top`, bottom row `bottom`.
RgbaImage CentreBlock(std::array<std::uint8_t, 3> top, std::array<std::uint8_t, 3> bottom)
{
    RgbaImage image = Solid(16, 16, 0, 0, 0);
    for (std::uint32_t x = 8; x < 10; ++x) {
        image.Set(x, 8, top[0], top[1], top[2]);
        image.Set(x, 9, bottom[0], bottom[1], bottom[2]);
    }
    return image;
}

struct ShaderCase {
    const char* name;
    std::function<RgbaImage()> image;
};

const ShaderCase kCases[] = {
    {"White", [] { return Solid(16, 16, 255, 255, 255); }},
    {"Black", [] { return Solid(16, 16, 0, 0, 0); }},
    {"Grey", [] { return Solid(16, 16, 128, 128, 128); }},
    {"RedBlock",
     [] {
         return CentreBlock({255, 0, 0}, {255, 0, 0});
     }},
    {"RedBlueBlock",
     [] {
         return CentreBlock({255, 0, 0}, {0, 0, 255});
     }},
    {"UnclampedColour", [] { return Solid(16, 16, 153, 102, 102); }},
    {"OddWidthAndHeight", [] { return RandomRgbaImage(37, 23, 1); }},
    {"OnePixel", [] { return RandomRgbaImage(1, 1, 2); }},
    {"OneRow", [] { return RandomRgbaImage(65, 1, 3); }},
    {"OneColumn", [] { return RandomRgbaImage(1, 17, 4); }},
    // Sizes one above and one below whole 8x8 groups: a rounded-down dispatch leaves the last ones unwritten.
    {"DispatchRoundingUp", [] { return RandomRgbaImage(9, 17, 5); }},
    {"DispatchRoundingDown", [] { return RandomRgbaImage(15, 7, 6); }},
    {"Random64x48", [] { return RandomRgbaImage(64, 48, 7); }},
    {"Random333x111", [] { return RandomRgbaImage(333, 111, 8); }},
    {"Wide1366x768", [] { return RandomRgbaImage(1366, 768, 9); }},
};

void PrintTo(const ShaderCase& shaderCase, std::ostream* os)
{
    *os << shaderCase.name;
}

std::string LayoutName(bool multiplane)
{
    return multiplane ? "MultiPlane" : "TwoImages";
}

class Nv12ShaderTest : public OnValidatedDevice<std::tuple<bool, ShaderCase>> {};

TEST_P(Nv12ShaderTest, MatchesTheReferenceOnEverySample)
{
    const auto& [multiplane, shaderCase] = GetParam();
    const RgbaImage image = shaderCase.image();
    Nv12TestRig rig(*vulkan_);
    EXPECT_TRUE(WithinOneStep(rig.Convert(image, multiplane), ReferenceNv12(image)));
}

INSTANTIATE_TEST_SUITE_P(Layouts, Nv12ShaderTest, ::testing::Combine(::testing::Bool(), ::testing::ValuesIn(kCases)),
                         [](const auto& info) {
                             return LayoutName(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
                         });

// The frame path re-uses one converter for every frame: later frames take the steady-state barriers,
// a new size makes new images, a BGRA swapchain is converted by the blit.
class Nv12FrameSequenceTest : public OnValidatedDevice<bool> {};

TEST_P(Nv12FrameSequenceTest, SuccessiveFramesSizesAndFormatsAllMatchTheReference)
{
    Nv12TestRig rig(*vulkan_);
    struct Frame {
        std::uint32_t width, height;
        VkFormat format;
    };
    const Frame frames[] = {{40, 30, VK_FORMAT_R8G8B8A8_UNORM},
                            {40, 30, VK_FORMAT_R8G8B8A8_UNORM},
                            {40, 30, VK_FORMAT_B8G8R8A8_UNORM},
                            {27, 13, VK_FORMAT_B8G8R8A8_UNORM},
                            {27, 13, VK_FORMAT_R8G8B8A8_UNORM}};
    unsigned seed = 100;
    for (const Frame& frame : frames) {
        const RgbaImage image = RandomRgbaImage(frame.width, frame.height, ++seed);
        EXPECT_TRUE(WithinOneStep(rig.Convert(image, GetParam(), frame.format), ReferenceNv12(image)))
            << frame.width << "x" << frame.height << " format " << frame.format;
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, Nv12FrameSequenceTest, ::testing::Bool(),
                         [](const auto& info) { return LayoutName(info.param); });

// A game may present in any of these. The shader must see the stored bits in every one: an sRGB format is
// never decoded to linear light on the way, whether the picture is copied as it is or scaled.
struct SwapchainFormatCase {
    const char* name;
    VkFormat format;
};

const SwapchainFormatCase kSwapchainFormats[] = {
    {"R8G8B8A8_UNORM", VK_FORMAT_R8G8B8A8_UNORM},
    {"R8G8B8A8_SRGB", VK_FORMAT_R8G8B8A8_SRGB},
    {"B8G8R8A8_UNORM", VK_FORMAT_B8G8R8A8_UNORM},
    {"B8G8R8A8_SRGB", VK_FORMAT_B8G8R8A8_SRGB},
};

void PrintTo(const SwapchainFormatCase& formatCase, std::ostream* os)
{
    *os << formatCase.name;
}

class Nv12SwapchainFormatTest : public OnValidatedDevice<std::tuple<bool, SwapchainFormatCase>> {};

TEST_P(Nv12SwapchainFormatTest, TheStoredBitsAreConvertedAsTheyAre)
{
    const auto& [multiplane, formatCase] = GetParam();
    Nv12TestRig rig(*vulkan_);
    const RgbaImage image = RandomRgbaImage(40, 30, 11);
    EXPECT_TRUE(WithinOneStep(rig.Convert(image, multiplane, formatCase.format), ReferenceNv12(image)));

    const Nv12Bytes grey = rig.Convert(Solid(40, 30, 128, 128, 128), multiplane, formatCase.format);
    ASSERT_FALSE(grey.y.empty());
    const int centreLuma = grey.y[15 * 40 + 20];
    std::printf("%s: grey 128 gives Y %d at the centre\n", formatCase.name, centreLuma);
    EXPECT_EQ(centreLuma, 126);
}

TEST_P(Nv12SwapchainFormatTest, ScalingDoesNotDecodeEither)
{
    const auto& [multiplane, formatCase] = GetParam();
    Nv12TestRig rig(*vulkan_);
    // A recording that started at 32x24 goes on after the game's swapchain became 40x30.
    rig.targetWidth = 32;
    rig.targetHeight = 24;
    const Nv12Bytes grey = rig.Convert(Solid(40, 30, 128, 128, 128), multiplane, formatCase.format);
    EXPECT_TRUE(WithinOneStep(grey, ReferenceNv12(Solid(32, 24, 128, 128, 128))));
    ASSERT_FALSE(grey.y.empty());
    EXPECT_EQ(grey.y[12 * 32 + 16], 126);
}

INSTANTIATE_TEST_SUITE_P(Layouts, Nv12SwapchainFormatTest,
                         ::testing::Combine(::testing::Bool(), ::testing::ValuesIn(kSwapchainFormats)),
                         [](const auto& info) {
                             return LayoutName(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
                         });

}  // namespace
