// The driver detours on lavapipe, under a game that runs before the capture is initialised.
#include "capture_support/capture_on_renderer.h"

#include <gmock/gmock.h>

#include <cstdint>
#include <string>
#include <vector>

#include "patch/hook_refusal.h"

using capture_test::CaptureOnRenderer;
using kv::patch::HookRefusal;

TEST_F(CaptureOnRenderer, FirstPresentIsOutOfDateUntilTheGameRecreatesItsSwapchain)
{
    EXPECT_EQ(internals.watch.Device(), VK_NULL_HANDLE);
    Present(1);
    EXPECT_EQ(renderer->Stats().lastPresentResult, VK_ERROR_OUT_OF_DATE_KHR);
    EXPECT_EQ(renderer->Stats().swapchainCreations, 1u);

    // The game re-creates its swapchain, and from then on its presents pass through untouched.
    Present(3);
    const kv::host::RendererStats stats = renderer->Stats();
    EXPECT_EQ(stats.swapchainCreations, 2u);
    EXPECT_EQ(stats.outOfDate, 1u);
    EXPECT_EQ(stats.lastPresentResult, VK_SUCCESS);
    EXPECT_EQ(internals.watch.Device(), renderer->Device().Handle());
    EXPECT_NE(internals.watch.Swapchain(), VK_NULL_HANDLE);
    EXPECT_EQ(internals.watch.Width(), rendererOptions.width);
    EXPECT_EQ(internals.watch.Height(), rendererOptions.height);
    EXPECT_GT(internals.watch.ImageCount(), 0u);
    // Outside a recording nothing is made for the frame path.
    EXPECT_EQ(internals.watch.SemaphoreCount(), 0u);
    EXPECT_FALSE(internals.nv12.Built());
    EXPECT_TRUE(console.Warnings().empty());
}

TEST_F(CaptureOnRenderer, StartIsRefusedWithoutASwapchainOrAPathOrWhileRecording)
{
    EXPECT_FALSE(capture.Start("clip", 60, "h264_vulkan", 18)) << "no swapchain seen since the detours went in";
    MakeDeviceKnown();
    EXPECT_FALSE(capture.Start(nullptr, 60, "h264_vulkan", 18));
    EXPECT_FALSE(capture.Start("", 60, "h264_vulkan", 18));
    EXPECT_TRUE(console.Warnings().empty()) << "refusals are the recorder's to report";

    ASSERT_TRUE(capture.Start(OutputPath("first").c_str(), 60, "h264_vulkan", 18));
    EXPECT_EQ(internals.outputPath, OutputPath("first.mp4"));
    EXPECT_FALSE(capture.Start(OutputPath("second").c_str(), 30, "h264_vulkan", 18));
    EXPECT_TRUE(internals.recording.load());
    EXPECT_EQ(internals.outputPath, OutputPath("first.mp4")) << "the running recording is untouched";
    EXPECT_EQ(internals.fps, 60);
    capture.Stop();
    EXPECT_FALSE(internals.recording.load());
}

TEST_F(CaptureOnRenderer, SwapchainRecreationRetiresTheCaptureSemaphores)
{
    MakeDeviceKnown();
    renderer->RecreateSwapchain();
    Present(1);
    EXPECT_EQ(internals.watch.SemaphoreCount(), 0u) << "made at the next Start, not while idle";
    EXPECT_TRUE(internals.watch.RetiredSemaphores().empty());

    ASSERT_TRUE(capture.Start(OutputPath("clip").c_str(), 60, "h264_vulkan", 18));
    const std::size_t images = internals.watch.ImageCount();
    ASSERT_EQ(internals.watch.SemaphoreCount(), images);
    const std::vector<VkSemaphore> first = internals.watch.Semaphores();

    renderer->RecreateSwapchain();
    Present(2);
    EXPECT_EQ(internals.watch.RetiredSemaphores(), first);
    EXPECT_EQ(internals.watch.SemaphoreCount(), internals.watch.ImageCount()) << "made at once while recording";
    capture.Stop();
    EXPECT_EQ(internals.watch.RetiredSemaphores(), first) << "kept until Shutdown";
}

// A driver detour that cannot be put in place fails Init with the routine and the reason in words. Here
// the driver's present already carries the patch of a capture initialised before, and its bytes cannot
// take a second one. No frame is presented while the second capture exists: its Init has pointed the
// present detour's owner at it.
TEST(CaptureInit, ADriverDetourThatCannotBePutInPlaceIsNamedWithTheRefusal)
{
    kv::test::ConsoleCapture console;
    kv::capture::VulkanCapture first;
    ASSERT_TRUE(capture_test::InitBeneathTheLayers(first));
    {
        kv::capture::VulkanCapture second;
        kv::capture::CaptureTestAccess internals(second);
        EXPECT_FALSE(capture_test::InitBeneathTheLayers(second));
        const std::vector<std::string> warnings = console.Warnings();
        ASSERT_EQ(warnings.size(), 1u);
        // Which refusal depends on how the other patch's bytes decode (they hold an address), so any
        // refusal in its words will do.
        std::vector<std::string> lines;
        for (auto refusal = static_cast<std::uint8_t>(HookRefusal::NotBuilt);
             refusal <= static_cast<std::uint8_t>(HookRefusal::TargetNotFound); ++refusal) {
            lines.push_back(std::string("[kelvarin] Recorder needs the driver's present: ") +
                            kv::patch::DescribeRefusal(static_cast<HookRefusal>(refusal)) + "\n");
        }
        EXPECT_THAT(lines, ::testing::Contains(warnings[0]));
        EXPECT_EQ(internals.watch.PresentHook().enabled, 0);
        EXPECT_EQ(internals.watch.CreateSwapchainHook().enabled, 0);
        EXPECT_EQ(internals.probeDevice, nullptr) << "the probe goes also when a detour is refused";
    }
    first.Shutdown();
}
