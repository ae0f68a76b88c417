#pragma once
// The tests' one way into the converter's private state, for what its public interface does not show:
// which Vulkan objects exist after a failure or a teardown, the cached views, the planes' record and the
// read-back bytes. Every line of a test that goes through it reaches inside the converter.
#include <array>
#include <cstdint>
#include <unordered_map>

#include "capture/nv12_converter.h"

namespace kv::capture {

struct Nv12TestAccess {
private:
    Nv12Converter& converter_;  // first: the references below are bound through it

public:
    explicit Nv12TestAccess(Nv12Converter& converter) : converter_(converter) {}

    // Where the converter's last conversion was read back into (Nv12Layout of the intermediate size).
    const std::uint8_t* LastReadback() const { return converter_.slots[converter_.lastSlot].readbackData; }

    bool& ready = converter_.ready;
    CaptureStatus& failure = converter_.failure;
    Nv12CaptureLink& link = converter_.capture;
    OwnedCommandPool& commandPool = converter_.commandPool;
    std::array<ConversionSlot, Nv12Converter::kSlotCount>& slots = converter_.slots;
    OwnedPipelineLayout& pipelineLayout = converter_.pipelineLayout;
    OwnedPipeline& pipeline = converter_.pipeline;
    OwnedImage& intermediateImage = converter_.intermediateImage;
    std::uint32_t& intermediateWidth = converter_.intermediateWidth;
    std::uint32_t& intermediateHeight = converter_.intermediateHeight;
    bool& intermediateInitialized = converter_.intermediateInitialized;
    std::unordered_map<VkImage, OwnedPlaneViews>& planeViews = converter_.planeViews;
    OwnedPlanes& targetFrame = converter_.targetFrame;
};

}  // namespace kv::capture
