#include "recorder/audio_pacing.h"

#include "capture/frame_timing.h"

namespace kv::recorder {

namespace {

// A longer stall than this (a debugger, a machine asleep) is taken as this long, so that one frame's
// count stays far inside 32 bits; the video clock is not held back by it, but such a frame is broken anyway.
constexpr std::int64_t kLongestWallClockFrameNs = 10'000'000'000;

}  // namespace

std::int32_t SamplesForFrame(std::int32_t fps, std::int64_t elapsedNs, float& fraction)
{
    const std::int32_t rate = kv::capture::ClampFps(fps);
    float samples;
    if (rate > 0) {
        samples = (1.0f / static_cast<float>(rate)) * static_cast<float>(kSoundSampleRate) + fraction;
    } else {
        const std::int64_t frameNs = elapsedNs < 0 ? 0
            : elapsedNs < kLongestWallClockFrameNs ? elapsedNs
                                                   : kLongestWallClockFrameNs;
        const double seconds = static_cast<double>(frameNs) / 1e9;
        samples = static_cast<float>(seconds * kSoundSampleRate) + fraction;
    }
    const auto whole = static_cast<std::int32_t>(samples);
    fraction = samples - static_cast<float>(whole);
    return whole;
}

MixEnd MixEndOnMultipleOf4(std::int32_t painted, std::int32_t samples, std::int32_t carried)
{
    const std::uint32_t target =
        static_cast<std::uint32_t>(painted) + static_cast<std::uint32_t>(samples) + static_cast<std::uint32_t>(carried);
    return {static_cast<std::int32_t>(target & ~3u), static_cast<std::int32_t>(target & 3u)};
}

}  // namespace kv::recorder
