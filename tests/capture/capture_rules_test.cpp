// The capture's rules that need no GPU: clock, frame rate, file name, GPU choice, and the swapchain
// detour run on a stand-in for the driver's routine.
#include <gtest/gtest.h>

#include <vector>

extern "C" {
#include <libavutil/mathematics.h>
}

#include "support/console_capture.h"
#include "capture/capture_status.h"
#include "capture/driver_detours.h"
#include "capture/frame_timing.h"
#include "capture/video_timeline.h"
#include "capture/vulkan_capture.h"
#include "capture_support/capture_test_access.h"

using namespace kv::capture;

TEST(CaptureStatus, AFailureCarriesItsLineAndOnlyReportingPrintsIt)
{
    kv::test::ConsoleCapture console;
    const CaptureStatus ok;
    const CaptureStatus failed =
        CaptureStatus::Failed("[Recorder] [NV12] ERROR: vkCreateImage failed for %ux%u\n", 1920u, 1080u);
    EXPECT_TRUE(ok.Ok());
    EXPECT_FALSE(failed.Ok());
    EXPECT_EQ(failed.Text(), "[Recorder] [NV12] ERROR: vkCreateImage failed for 1920x1080\n");
    EXPECT_TRUE(console.Warnings().empty());

    EXPECT_TRUE(ok.Report());
    EXPECT_FALSE(failed.Report());
    EXPECT_EQ(console.Warnings(), std::vector<std::string>{failed.Text()});

    // A refusal fails as well, and prints nothing.
    const CaptureStatus refused = CaptureStatus::Refused();
    EXPECT_FALSE(refused.Ok());
    EXPECT_FALSE(refused.Report());
    EXPECT_EQ(console.Warnings(), std::vector<std::string>{failed.Text()});
}

TEST(FrameRate, IsClampedToAtMost1000AndBelowOneMeansWallClock)
{
    const struct {
        int requested;
        int used;
    } cases[] = {{60, 60}, {1, 1}, {1000, 1000}, {1001, 1000}, {5000, 1000}, {0, 0}, {-5, 0}};
    for (const auto& c : cases) EXPECT_EQ(ClampFps(c.requested), c.used) << c.requested;
}

TEST(FixedRateTimestamps, StepByTheTruncatedPeriodWithEqualDurations)
{
    EXPECT_EQ(FixedRatePts(60, 0), 0);
    EXPECT_EQ(FixedRatePts(60, 1), 1500);
    EXPECT_EQ(FixedRatePts(60, 2), 3000);
    const struct {
        int fps;
        std::int64_t step;
    } cases[] = {{60, 1500}, {7, 12857}, {1000, 90}, {999, 90}, {1, 90000}};
    for (const auto& c : cases) {
        EXPECT_EQ(FrameDuration(c.fps), c.step) << c.fps;
        EXPECT_EQ(FixedRatePts(c.fps, 10) - FixedRatePts(c.fps, 9), c.step) << c.fps;
    }
    // Large indices stay exact in 64 bits.
    EXPECT_EQ(FixedRatePts(60, 3'000'000'000LL), 4'500'000'000'000LL);
    EXPECT_EQ(FrameDuration(0), 1500);
}

TEST(WallClockTimestamps, FollowTheClockAndNeverRepeat)
{
    const std::int64_t first = 1'000'000'000;
    // 0.4 ms after the first frame is tick 36; 1 s is tick 90000.
    EXPECT_EQ(WallClockPts(first, first, -1), 0);
    EXPECT_EQ(WallClockPts(first + 400'000, first, -1), 36);
    EXPECT_EQ(WallClockPts(first + 1'000'000'000, first, 36), 90000);
    // Two frames inside one 90 kHz tick: one apart, never equal.
    EXPECT_EQ(WallClockPts(first + 5'000, first, 0), 1);
    EXPECT_EQ(WallClockPts(first + 5'000, first, 1), 2);
    // Truncation: microseconds first, then ticks.
    EXPECT_EQ(WallClockPts(first + 11'999, first, -1), 0);  // 11 us = 0.99 tick
    EXPECT_EQ(WallClockPts(first + 12'000, first, -1), 1);  // 12 us = 1.08 ticks
}

// A frame stamped at or after the sound's end gets the fewest silent samples whose length, on the
// video clock, passes its start; a sound that already passes it gets none.
TEST(VideoTimeline, SilenceCarriesTheSoundJustPastALateLastFrame)
{
    using kv::capture::SilenceToReach;
    EXPECT_EQ(SilenceToReach(44100, 89999, 44100), 0);  // the sound ends one tick after the frame starts
    EXPECT_EQ(SilenceToReach(44100, 90000, 44100), 1);  // it ends where the frame starts
    EXPECT_EQ(SilenceToReach(44100, 91800, 44100), 883);  // 20 ms late
    EXPECT_EQ(SilenceToReach(0, 0, 44100), 1);
    for (const std::int64_t pts : {0, 1, 2, 3, 4499, 4500, 123457}) {
        const std::int64_t samples = SilenceToReach(0, pts, 44100);
        EXPECT_GT(av_rescale(samples, 90000, 44100), pts) << pts;  // as the capture rounds the sound's end
        EXPECT_LE(av_rescale(samples - 1, 90000, 44100), pts) << pts;  // and no sample more than needed
    }
}

// The last packet in the file makes the video's media as long as its presentation, never longer, and
// carries the presentation to a required end that no frame reaches.
TEST(VideoTimeline, TheLastPacketMakesTheMediaAsLongAsThePresentation)
{
    struct Packet {
        std::int64_t pts, dts, duration;
    };
    // Decode order, as an encoder with two B-frames gives it at 1500 ticks a frame (its dts start one
    // frame early): the frame shown last (pts 7500) is not written last, the B-frame at 6000 is.
    const auto withBFrames = [](std::int64_t lastShownDuration) {
        return std::vector<Packet>{
            {0, -1500, 1500},  {4500, 0, 1500}, {1500, 1500, 1500}, {3000, 3000, 1500}, {7500, 4500, lastShownDuration},
            {6000, 6000, 1500}};
    };
    constexpr std::int64_t kNoEnd = 0;
    const struct Case {
        const char* name;
        std::vector<Packet> packets;
        std::int64_t requiredEnd;
        std::int64_t lastDuration;
    } cases[] = {
        {"fixed rate: the encoder's own durations stay", withBFrames(1500), kNoEnd, 1500},
        {"the frame shown last lasts until 27500: so does the media", withBFrames(20000), kNoEnd, 20000},
        {"no frame reaches the required end: the last packet carries the presentation there", withBFrames(1500), 30000,
         24000},
        {"a required end that the frames pass changes nothing", withBFrames(1500), 8000, 1500},
        {"without reordering the frame shown last is the last packet, stretched already",
         {{0, 0, 1500}, {1500, 1500, 1500}, {3000, 3000, 20000}},
         23000,
         20000},
        // A slow first frame: the encoder's dts start that long before the first pts, so the media is
        // longer than the presentation already, and the last packet may not pass the presentation's end.
        {"media already longer than the presentation",
         {{0, -20000, 1500}, {20000, 0, 1500}, {20100, 20000, 1500}, {20200, 20100, 1500}},
         kNoEnd,
         1500},
    };
    for (const Case& c : cases) {
        kv::capture::VideoTimeline timeline;
        for (const Packet& packet : c.packets) timeline.Add(packet.pts, packet.dts, packet.duration);
        if (c.requiredEnd != kNoEnd) timeline.EndAtLeast(c.requiredEnd);
        const Packet& last = c.packets.back();
        EXPECT_EQ(timeline.LastPacketDuration(last.pts, last.dts, last.duration), c.lastDuration) << c.name;
    }
}

TEST(EncoderSize, IsTheSwapchainSizeRoundedDownToEven)
{
    EXPECT_EQ(EncoderExtent(1920), 1920u);
    EXPECT_EQ(EncoderExtent(1366), 1366u);
    EXPECT_EQ(EncoderExtent(1081), 1080u);
    EXPECT_EQ(EncoderExtent(1), 0u);  // too small to encode: the encoder refuses a 0 size
}

TEST(GpuChoice, FirstDiscreteElseFirstListed)
{
    using Types = std::vector<VkPhysicalDeviceType>;
    EXPECT_EQ(ChooseGpuIndex(Types{VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU, VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU}), 1u);
    EXPECT_EQ(ChooseGpuIndex(Types{VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU, VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU}), 0u);
    EXPECT_EQ(ChooseGpuIndex(Types{VK_PHYSICAL_DEVICE_TYPE_CPU, VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU}), 0u);
    EXPECT_EQ(ChooseGpuIndex(Types{VK_PHYSICAL_DEVICE_TYPE_CPU}), 0u);
}

TEST(CaptureObject, StartsEmptyAndRefusesToRecordBeforeAnyDevice)
{
    kv::capture::VulkanCapture capture;
    kv::capture::CaptureTestAccess internals(capture);
    EXPECT_EQ(internals.watch.Device(), VK_NULL_HANDLE);
    EXPECT_EQ(internals.graphicsQueueFamily, -1);
    EXPECT_EQ(internals.lastPts, -1);
    EXPECT_FALSE(internals.recording.load());
    EXPECT_EQ(internals.watch.PresentHook().enabled, 0);
    EXPECT_EQ(internals.watch.CreateSwapchainHook().enabled, 0);
    EXPECT_FALSE(capture.Start("clip", 60, "h264_vulkan", 18));
    EXPECT_EQ(capture.GetFrameCount(), 0);
    // Stop with nothing open, twice, does nothing.
    capture.Stop();
    capture.Stop();
    EXPECT_FALSE(internals.recording.load());
}

namespace {

VkImageUsageFlags g_usageSeenByDriver = 0;

// Stands in for the driver's vkCreateSwapchainKHR. Unoptimised so that its first instructions are a
// plain prologue, long enough for a detour.
[[gnu::noinline, gnu::optimize("O0")]] VKAPI_ATTR VkResult VKAPI_CALL DriverCreateSwapchainThatFails(
    VkDevice, const VkSwapchainCreateInfoKHR* createInfo, const VkAllocationCallbacks*, VkSwapchainKHR*)
{
    g_usageSeenByDriver = createInfo->imageUsage;
    return VK_ERROR_INITIALIZATION_FAILED;
}

// Creates a swapchain as the game does, through the patched driver routine (which fails), with the
// capture's detour on it for this one call.
VkResult CreateThroughDetour(kv::capture::VulkanCapture& capture, VkDevice device,
                             const VkSwapchainCreateInfoKHR& createInfo)
{
    kv::capture::CaptureTestAccess internals(capture);
    if (InstallHook<CreateSwapchainDetour>(
            internals.watch.CreateSwapchainHook(), reinterpret_cast<void*>(&DriverCreateSwapchainThatFails),
            &kv::capture::VulkanCapture::OnCreateSwapchain, &capture) != kv::patch::HookRefusal::None) {
        ADD_FAILURE() << "detour not installed";
        return VK_SUCCESS;
    }
    volatile PFN_vkCreateSwapchainKHR driver = &DriverCreateSwapchainThatFails;
    VkSwapchainKHR swapchain = VK_NULL_HANDLE;
    const VkResult result = driver(device, &createInfo, nullptr, &swapchain);
    internals.watch.CreateSwapchainHook().Disable();
    return result;
}

// A 640x480 swapchain with one image on a made-up device, as a creation on it leaves them (the handles
// are never used).
void AdoptMadeUpSwapchain(kv::capture::SwapchainWatch& watch, VkFormat format)
{
    watch.UseDevice(reinterpret_cast<VkDevice>(std::uintptr_t{0x1000}));
    watch.Adopt(reinterpret_cast<VkSwapchainKHR>(std::uintptr_t{0x2000}), {640, 480}, format,
                {reinterpret_cast<VkImage>(std::uintptr_t{0x3000})});
}

}  // namespace

TEST(SwapchainDetour, AsksForTransferSourceAndAFailedCreationStillNamesTheDevice)
{
    kv::capture::VulkanCapture capture;
    kv::capture::CaptureTestAccess internals(capture);
    VkSwapchainCreateInfoKHR createInfo{};
    createInfo.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR;
    createInfo.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    createInfo.imageExtent = {640, 480};
    const auto device = reinterpret_cast<VkDevice>(std::uintptr_t{0x1000});
    EXPECT_EQ(CreateThroughDetour(capture, device, createInfo), VK_ERROR_INITIALIZATION_FAILED);

    EXPECT_EQ(g_usageSeenByDriver, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT);
    EXPECT_EQ(createInfo.imageUsage, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT) << "the game's own create info is untouched";
    // The device is known (presents are no longer answered out of date), yet there is no swapchain
    // to record from.
    EXPECT_EQ(internals.watch.Device(), device);
    EXPECT_EQ(internals.watch.Swapchain(), VK_NULL_HANDLE);
    EXPECT_EQ(internals.watch.Width(), 0u);
    EXPECT_FALSE(capture.Start("clip", 60, "h264_vulkan", 18));
}

TEST(SwapchainDetour, ADeviceChangeForgetsTheOldDevicesSwapchainEvenWhenTheNewOneFails)
{
    kv::capture::VulkanCapture capture;
    kv::capture::CaptureTestAccess internals(capture);
    // What a swapchain creation on the game's first device left behind.
    AdoptMadeUpSwapchain(internals.watch, VK_FORMAT_B8G8R8A8_UNORM);
    VkSwapchainCreateInfoKHR createInfo{};
    createInfo.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR;
    createInfo.imageExtent = {800, 600};
    const auto newDevice = reinterpret_cast<VkDevice>(std::uintptr_t{0x5000});
    EXPECT_EQ(CreateThroughDetour(capture, newDevice, createInfo), VK_ERROR_INITIALIZATION_FAILED);

    EXPECT_EQ(internals.watch.Device(), newDevice);
    // Nothing of the new device's is known yet: no swapchain to record from. (Without this, Start would
    // go on to make semaphores on the made-up device.)
    EXPECT_EQ(internals.watch.ImageCount(), 0u);
    EXPECT_EQ(internals.watch.Width(), 0u);
    ASSERT_EQ(internals.watch.Swapchain(), VK_NULL_HANDLE);
    EXPECT_FALSE(capture.Start("clip", 60, "h264_vulkan", 18));
}

TEST(CaptureObject, AFormatTheConverterCannotReadRefusesStartWithAClearMessage)
{
    kv::test::ConsoleCapture console;
    kv::capture::VulkanCapture capture;
    kv::capture::CaptureTestAccess internals(capture);
    // What a swapchain creation in a 16-bit float format left behind.
    AdoptMadeUpSwapchain(internals.watch, VK_FORMAT_R16G16B16A16_SFLOAT);
    EXPECT_FALSE(capture.Start("clip", 60, "h264_vulkan", 18));
    EXPECT_FALSE(internals.recording.load());
    EXPECT_EQ(console.Warnings(),
              std::vector<std::string>{"[Recorder] ERROR: cannot capture swapchain format 97: the game must present in "
                                       "R8G8B8A8 or B8G8R8A8, UNORM or SRGB\n"});
}
