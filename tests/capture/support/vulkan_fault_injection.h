#pragma once
// Test builds only: Vulkan calls of the converter that a test can make fail, linked in with -Wl,--wrap
// (see tests/capture/CMakeLists.txt). Every call goes to the driver unless a test arms a failure.
#include <atomic>

enum class VulkanCall {
    CreateImageView,
    AllocateMemory,
    CreateComputePipelines,
    BeginCommandBuffer,
    QueueSubmit,
    Count
};

struct VulkanFaults {
    // The call `skip` calls from now fails once with VK_ERROR_OUT_OF_DEVICE_MEMORY, without reaching the
    // driver; skip 0 is the next call.
    static void FailOnce(VulkanCall call, int skip = 0);
    static void Reset();
    // Consumes one call of `call`: true when it is the one to fail.
    static bool ShouldFail(VulkanCall call);

    static inline std::atomic<int> countdown[static_cast<int>(VulkanCall::Count)];
};
