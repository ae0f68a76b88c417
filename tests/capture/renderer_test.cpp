// The host renderer on its own: a game that presents from its own thread and re-creates its swapchain.
#include <gtest/gtest.h>

#include "capture_support/capture_on_renderer.h"
#include "renderer/frame_pattern.h"
#include "renderer/renderer.h"

using kv::host::Renderer;
using kv::host::RendererOptions;

// Fills the pattern for each frame number and reads it back through the green channel alone, at an
// even size, an odd size and a wide one.
TEST(FramePattern, EveryFrameNumberReadsBackAtAnySize)
{
    for (auto [width, height] : {std::pair{320u, 240u}, {17u, 9u}, {1366u, 768u}}) {
        std::vector<std::uint8_t> pixels(4 * width * height);
        for (std::uint64_t frame : {0ull, 1ull, 2ull, 1234ull, 4095ull}) {
            kv::host::FillPattern(frame, width, height, false, pixels.data(), 4 * width);
            // Green is byte 1 of each tightly packed 4-byte pixel: at 17x9, pixel (2,1) reads byte
            // 4*(1*17+2)+1 = 77.
            const auto green = [&](std::uint32_t x, std::uint32_t y) { return int(pixels[4 * (y * width + x) + 1]); };
            EXPECT_EQ(kv::host::DecodeFrameNumber(green, width, height, 120), frame) << width << "x" << height;
        }
    }
}

TEST(Renderer, PresentsFromItsThreadAndRecreatesItsSwapchainOnRequest)
{
    std::string error;
    auto renderer = Renderer::Create(RendererOptions{}, &error);
    ASSERT_TRUE(renderer) << error;
    const auto validation = renderer->Validation();
    std::vector<std::uint64_t> hooked;
    // The hook records every frame number, so the last check shows numbering runs on across the
    // resize and the re-creation.
    renderer->SetFrameHook([&](std::uint64_t frame) { hooked.push_back(frame); });

    renderer->PresentFrames(3);
    renderer->WaitForFrames();
    renderer->Resize(200, 100);
    renderer->PresentFrames(2);
    renderer->WaitForFrames();
    renderer->RecreateSwapchain();
    renderer->PresentFrames(1);
    renderer->WaitForFrames();

    EXPECT_EQ(renderer->Failure(), "");
    const kv::host::RendererStats stats = renderer->Stats();
    EXPECT_EQ(stats.framesPresented, 6u);
    // One swapchain at creation, one for the resize, one for the explicit re-creation.
    EXPECT_EQ(stats.swapchainCreations, 3u);
    EXPECT_EQ(stats.lastPresentResult, VK_SUCCESS);
    EXPECT_EQ(renderer->Width(), 200u);
    EXPECT_EQ(renderer->Height(), 100u);
    EXPECT_EQ(hooked, (std::vector<std::uint64_t>{0, 1, 2, 3, 4, 5}));
    // The validation handle was taken before, so it outlives the renderer and also reports errors
    // raised while tearing it down.
    renderer.reset();
    capture_test::ExpectNoMessages(validation->Errors(), "validation errors");
}
