#pragma once
// The tests' one way into the capture's private state, for what no public call can reach without a GPU
// video encoder or a real game: an encoder installed by hand, the settings a Start would have made, the
// swapchain watch and the probe's facts. Every line of a test that goes through it is a line that reaches
// inside the capture; everything else a test does is the public interface.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "capture/vulkan_capture.h"

namespace kv::capture {

struct CaptureTestAccess {
private:
    VulkanCapture& capture_;  // first: the references below are bound through it

public:
    explicit CaptureTestAccess(VulkanCapture& capture) : capture_(capture) {}

    // Steps of the lifecycle, capture lock not taken (the tests run on one thread). Each prints its
    // failure, as the public call that runs it does.
    bool OpenEncoder(std::uint32_t width, std::uint32_t height) { return capture_.OpenEncoder(width, height).Report(); }
    void CloseEncoder() { capture_.CloseEncoder().Report(); }
    bool OpenMp4() { return capture_.OpenMp4().Report(); }
    void PumpAudio() { capture_.PumpAudio(); }

    // The settings of a recording, as Start leaves them.
    std::string& outputPath = capture_.outputPath;
    std::string& encoderName = capture_.encoderName;
    std::int32_t& fps = capture_.fps;
    std::int32_t& quality = capture_.quality;
    std::int32_t& audioSampleRate = capture_.audioSampleRate;
    std::atomic<bool>& recording = capture_.recording;

    // Frame timing.
    std::int32_t& framesToSkip = capture_.framesToSkip;
    std::int64_t& lastPts = capture_.clock.lastPts;
    bool& firstFrameTaken = capture_.clock.firstFrameTaken;
    std::atomic<std::int64_t>& frameIndex = capture_.frameIndex;

    // The components.
    SwapchainWatch& watch = capture_.watch;
    DeviceWatch& devices = capture_.devices;
    ConverterTarget& converterTarget = capture_.converterTarget;
    VideoEncoder& video = capture_.video;
    Mp4Muxer& mp4 = capture_.mp4;
    SoundEncoder& sound = capture_.sound;
    FrameHandOver& handOver = capture_.handOver;
    Nv12Converter& nv12 = capture_.nv12;

    // The probe and the GPU facts of Init.
    OwnedInstance& probeInstance = capture_.probeInstance;
    OwnedDevice& probeDevice = capture_.probeDevice;
    VkPhysicalDevice& physicalDevice = capture_.physicalDevice;
    std::string& gpuName = capture_.gpuName;
    std::int32_t& graphicsQueueFamily = capture_.graphicsQueueFamily;
    std::vector<VkQueueFamilyProperties>& queueFamilies = capture_.queueFamilies;
    VkPhysicalDeviceMemoryProperties& memoryProperties = capture_.memoryProperties;
    std::int32_t& gpuIndex = capture_.gpuIndex;
};

}  // namespace kv::capture
