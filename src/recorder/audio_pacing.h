#pragma once
// How much sound one engine frame of a recording gets: the video frame's duration at the engine's
// sample rate, with what does not fit carried to the next frame, so that sound and video advance
// together however the frame rate divides the sample rate.
#include <cstdint>

namespace kv::recorder {

inline constexpr std::int32_t kSoundSampleRate = 44100;  // the engine's mixing rate, stereo samples per second

// Whole stereo samples for one frame. The video stamps frames at the rate the capture clamps `fps`
// to: above its maximum, frames are that much apart; below 1, by the wall clock, so sound then
// follows `elapsedNs`, the time since the previous frame. The sub-sample part travels in `fraction`.
// At a fixed rate the sum is single precision in the order reciprocal, product, sum, so that at
// 60 fps a frame comes to 735.000061 samples and one extra sample is mixed about every 2^14 frames.
std::int32_t SamplesForFrame(std::int32_t fps, std::int64_t elapsedNs, float& fraction);

// Where a frame's mix ends: the largest multiple of 4 not above painted + samples + carried, and the
// 0..3 samples beyond it, carried to the next frame. Sample times wrap as the engine's 32-bit counter does.
struct MixEnd {
    std::int32_t end;
    std::int32_t remainder;
};
MixEnd MixEndOnMultipleOf4(std::int32_t painted, std::int32_t samples, std::int32_t carried);

}  // namespace kv::recorder
