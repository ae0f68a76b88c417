// Init on this machine's real GPU, lavapipe, which has no Vulkan video encode.
#include <gtest/gtest.h>

#include <string>

#include "capture/vulkan_capture.h"
#include "capture_support/capture_test_access.h"
#include "support/console_capture.h"

namespace {

std::string LavapipeName()
{
    VkInstanceCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    VkInstance instance = VK_NULL_HANDLE;
    if (vkCreateInstance(&info, nullptr, &instance) != VK_SUCCESS) return "";
    std::uint32_t count = 1;
    VkPhysicalDevice gpu = VK_NULL_HANDLE;
    vkEnumeratePhysicalDevices(instance, &count, &gpu);
    VkPhysicalDeviceProperties properties{};
    if (gpu) vkGetPhysicalDeviceProperties(gpu, &properties);
    vkDestroyInstance(instance, nullptr);
    return properties.deviceName;
}

}  // namespace

TEST(CaptureInit, RefusesAGpuWithoutH264EncodeNamingItAndLeavesNoProbe)
{
    const std::string gpu = LavapipeName();
    ASSERT_NE(gpu.find("llvmpipe"), std::string::npos) << gpu;

    kv::test::ConsoleCapture console;
    kv::capture::VulkanCapture capture;
    kv::capture::CaptureTestAccess internals(capture);
    EXPECT_FALSE(capture.Init());
    EXPECT_EQ(
        console.Warnings(),
        std::vector<std::string>{"[Recorder] ERROR: GPU (" + gpu + ") does not support VK_KHR_video_encode_h264\n"});

    // The probe is gone; what the converter needs of the GPU stays.
    EXPECT_EQ(internals.probeDevice, nullptr);
    EXPECT_EQ(internals.probeInstance, nullptr);
    EXPECT_EQ(internals.physicalDevice, VK_NULL_HANDLE);
    EXPECT_EQ(internals.graphicsQueueFamily, 0);
    EXPECT_FALSE(internals.queueFamilies.empty());
    EXPECT_GT(internals.memoryProperties.memoryTypeCount, 0u);
    // No detour went in.
    EXPECT_EQ(internals.watch.PresentHook().enabled, 0);
    EXPECT_EQ(internals.watch.CreateSwapchainHook().enabled, 0);

    // Shutdown before any swapchain was seen waits for no device and destroys nothing.
    capture.Shutdown();
    EXPECT_EQ(internals.watch.Device(), VK_NULL_HANDLE);
}
