#pragma once
// Where the converter's work goes on the game's device: the queue family its command pool is made for,
// which must be the family of the queue the game presents with (the conversion is submitted there), and
// the memory types its images and buffers take, which must be those of the GPU the device is on.
//
// Both are taken from what the device watch learnt of the game's device. What it could not learn (a
// device made before the capture's Init) is taken from the GPU the probe tested, on the assumption that
// the game renders on it; the game's own objects can still show that it does not.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <vulkan/vulkan.h>

#include "capture/capture_status.h"
#include "capture/device_watch.h"

namespace kv::capture {

// The GPU the probe tested at Init.
struct ProbedGpu {
    std::string name;
    std::int32_t graphicsQueueFamily = -1;
    std::vector<VkQueueFamilyProperties> families;
    VkPhysicalDeviceMemoryProperties memory{};
};

struct ConverterTarget {
    std::int32_t queueFamily = -1;
    VkPhysicalDeviceMemoryProperties memory{};
    std::string gpuName;
    bool gpuAssumed = false;  // the device's creation was not seen: the probed GPU stands in for its GPU
    bool familyAssumed = false;  // the present queue's family was neither seen nor follows from the device
};

// The target for the converter on `device`, which presents with `presentQueue` (null when no present was
// seen yet). Fails, with the line that says why, when the present queue's family cannot run the
// conversion (a copy and a compute pass) or is not one of the GPU's families at all.
CaptureStatus ChooseConverterTarget(const DeviceWatch& devices, VkDevice device, VkQueue presentQueue,
                                    const ProbedGpu& probed, ConverterTarget* target);

// What the game's own device says of the target's memory types: a test image and buffer like the
// converter's are made on it and their requirements read. Fails when the image may only take memory types
// the target's GPU does not have (the device is on another GPU), or when no host-visible type is allowed
// for the readback.
CaptureStatus CheckMemoryTypes(VkDevice device, const ConverterTarget& target);

// The console line that says what a recording relies on without having learnt it; none when nothing is
// assumed.
std::optional<std::string> AssumptionNote(const ConverterTarget& target);

}  // namespace kv::capture
