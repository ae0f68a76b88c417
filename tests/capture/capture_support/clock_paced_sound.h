#pragma once
// Sound handed to the capture as the engine mixes it at fps 0: paced by the wall clock, so it covers
// the time the frames' timestamps measure.
#include <cstdint>

#include "capture/vulkan_capture.h"

namespace capture_test {

class ClockPacedSound {
public:
    explicit ClockPacedSound(kv::capture::VulkanCapture& capture);

    // Pushes the sound of the time since the last push (since construction at first), plus `ahead`
    // stereo frames more: sound that ran ahead of the frames, as it does while a present is slow.
    void Push(int ahead = 0);

private:
    kv::capture::VulkanCapture& capture_;
    std::int64_t lastPushNs_;
    std::int64_t pushed_ = 0;
};

}  // namespace capture_test
