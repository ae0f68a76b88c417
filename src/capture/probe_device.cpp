// The probe: a throw-away instance and device of our own, made at load to test the GPU and to reach
// the driver's entry points before the game's own device is known.
#include <cstring>
#include <string>
#include <vector>

#include "capture/driver_detours.h"
#include "capture/vulkan_capture.h"

namespace kv::capture {

// Returns the position of the first discrete GPU in enumeration order, or 0 when there is none.
// For example, types {integrated, discrete, discrete} give 1. An empty list also gives 0, so the
// caller must reject an empty device list first.
std::size_t ChooseGpuIndex(const std::vector<VkPhysicalDeviceType>& types)
{
    for (std::size_t i = 0; i < types.size(); ++i) {
        if (types[i] == VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU) return i;
    }
    return 0;
}

// Each step runs only when the one before succeeded, and the first failure's status is returned.
// The logical device needs the GPU and queue family that ChooseProbeGpu sets, which in turn needs
// probeInstance. What an earlier step made stays held until DestroyProbeDevice.
CaptureStatus VulkanCapture::CreateProbeDevice()
{
    CaptureStatus status = CreateProbeInstance();
    if (status) status = ChooseProbeGpu();
    if (status) status = CreateProbeLogicalDevice();
    return status;
}

CaptureStatus VulkanCapture::CreateProbeInstance()
{
    const char* const instanceExtensions[] = {"VK_KHR_surface"};
    VkInstanceCreateInfo instanceInfo{};
    instanceInfo.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    instanceInfo.enabledExtensionCount = 1;
    instanceInfo.ppEnabledExtensionNames = instanceExtensions;
    VkInstance instance = VK_NULL_HANDLE;
    if (vkCreateInstance(&instanceInfo, nullptr, &instance) != VK_SUCCESS)
        return CaptureStatus::Failed("[Recorder] ERROR: vkCreateInstance failed\n");
    // The owner takes the handle only after success, so a failed create leaves probeInstance as it
    // was.
    probeInstance.reset(instance);
    return {};
}

CaptureStatus VulkanCapture::ChooseProbeGpu()
{
    std::uint32_t deviceCount = 0;
    // Two-call enumeration: the first call reads the count and the second fills the vector. The
    // resize below keeps only what the second call wrote.
    vkEnumeratePhysicalDevices(probeInstance.get(), &deviceCount, nullptr);
    std::vector<VkPhysicalDevice> devices(deviceCount);
    if (deviceCount > 0) vkEnumeratePhysicalDevices(probeInstance.get(), &deviceCount, devices.data());
    devices.resize(deviceCount);
    if (devices.empty()) return CaptureStatus::Failed("[Recorder] ERROR: no Vulkan physical devices\n");
    std::vector<VkPhysicalDeviceType> types;
    std::vector<std::string> names;
    for (VkPhysicalDevice device : devices) {
        VkPhysicalDeviceProperties properties;
        vkGetPhysicalDeviceProperties(device, &properties);
        types.push_back(properties.deviceType);
        names.emplace_back(properties.deviceName);
    }
    // The same index picks from devices and names, which were filled in the same order. gpuIndex
    // keeps it as a position in this instance's enumeration.
    const std::size_t chosen = ChooseGpuIndex(types);
    physicalDevice = devices[chosen];
    gpuName = names[chosen];
    gpuIndex = static_cast<std::int32_t>(chosen);

    vkGetPhysicalDeviceMemoryProperties(physicalDevice, &memoryProperties);
    std::uint32_t familyCount = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(physicalDevice, &familyCount, nullptr);
    queueFamilies.resize(familyCount);
    vkGetPhysicalDeviceQueueFamilyProperties(physicalDevice, &familyCount, queueFamilies.data());
    queueFamilies.resize(familyCount);

    // -1 means no family found, and the first family with the graphics bit wins. For example,
    // flags {transfer, graphics|compute} give 1.
    graphicsQueueFamily = -1;
    for (std::uint32_t i = 0; i < familyCount; ++i) {
        if (queueFamilies[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) {
            graphicsQueueFamily = static_cast<std::int32_t>(i);
            break;
        }
    }
    if (graphicsQueueFamily < 0) return CaptureStatus::Failed("[Recorder] ERROR: no graphics queue family\n");
    return {};
}

CaptureStatus VulkanCapture::CreateProbeLogicalDevice()
{
    // pQueuePriorities points at this local, so it must live until vkCreateDevice returns.
    const float priority = 1.0f;
    VkDeviceQueueCreateInfo queueInfo{};
    queueInfo.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
    queueInfo.queueFamilyIndex = static_cast<std::uint32_t>(graphicsQueueFamily);
    queueInfo.queueCount = 1;
    queueInfo.pQueuePriorities = &priority;
    const char* const deviceExtensions[] = {"VK_KHR_swapchain"};
    VkDeviceCreateInfo deviceInfo{};
    deviceInfo.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
    deviceInfo.queueCreateInfoCount = 1;
    deviceInfo.pQueueCreateInfos = &queueInfo;
    deviceInfo.enabledExtensionCount = 1;
    deviceInfo.ppEnabledExtensionNames = deviceExtensions;
    VkDevice device = VK_NULL_HANDLE;
    if (vkCreateDevice(physicalDevice, &deviceInfo, nullptr, &device) != VK_SUCCESS)
        return CaptureStatus::Failed("[Recorder] ERROR: vkCreateDevice (fake) failed\n");
    probeDevice.reset(device);
    return {};
}

// The device is released before the instance it was created from, and the GPU handle is cleared
// with them.
void VulkanCapture::DestroyProbeDevice()
{
    probeDevice.reset();
    probeInstance.reset();
    physicalDevice = VK_NULL_HANDLE;
}

// A null layer name lists the implementation's own device extensions. Only an exact name match
// counts.
bool SupportsH264Encode(VkPhysicalDevice physicalDevice)
{
    std::uint32_t count = 0;
    vkEnumerateDeviceExtensionProperties(physicalDevice, nullptr, &count, nullptr);
    std::vector<VkExtensionProperties> extensions(count);
    if (count > 0) vkEnumerateDeviceExtensionProperties(physicalDevice, nullptr, &count, extensions.data());
    extensions.resize(count);
    for (const VkExtensionProperties& extension : extensions) {
        if (std::strcmp(extension.extensionName, "VK_KHR_video_encode_h264") == 0) return true;
    }
    return false;
}

// Two checks, in order: the H.264 encode extension, then storage-image use of R8G8B8A8_UNORM. The
// first one that fails returns a message naming the GPU.
CaptureStatus GpuCanCapture(VkPhysicalDevice physicalDevice)
{
    VkPhysicalDeviceProperties properties;
    vkGetPhysicalDeviceProperties(physicalDevice, &properties);
    // Only H.264 is asked for, whichever encoder a recording later names: a GPU with any Vulkan video
    // encoder has this one.
    if (!SupportsH264Encode(physicalDevice)) {
        return CaptureStatus::Failed("[Recorder] ERROR: GPU (%s) does not support VK_KHR_video_encode_h264\n",
                                     properties.deviceName);
    }
    VkFormatProperties rgba;
    // Only optimal-tiling features are tested, not linear ones.
    vkGetPhysicalDeviceFormatProperties(physicalDevice, VK_FORMAT_R8G8B8A8_UNORM, &rgba);
    if (!(rgba.optimalTilingFeatures & VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT)) {
        return CaptureStatus::Failed("[Recorder] ERROR: GPU (%s) does not supoort R8G8B8A8_UNORM storage images\n",
                                     properties.deviceName);
    }
    return {};
}

}  // namespace kv::capture
