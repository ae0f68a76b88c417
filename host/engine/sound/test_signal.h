#pragma once
// What the host's game plays: a steady tone on each channel, a function of the engine's sample time
// alone, so that whatever a recording took from the mixer can be checked against it sample by sample.
#include <cmath>
#include <cstdint>
#include <numbers>

#include "engine/sound/sound_routines.h"

namespace kv::host {

inline constexpr int kTestToneLeftHz = 440;
inline constexpr int kTestToneRightHz = 660;  // another pitch, so swapped channels show
inline constexpr double kTestToneAmplitude = 20000;  // within 16 bits at full volume

// Whole cycles fit a second at both pitches, so the tone at a sample time depends only on its place
// within its second, and stays exact however far the counter has run.
inline std::int32_t TestTone(int hertz, std::int32_t sampleTime)
{
    const std::int64_t inSecond = (static_cast<std::int64_t>(sampleTime) % kMixRate + kMixRate) % kMixRate;
    const double phase = 2.0 * std::numbers::pi * hertz * static_cast<double>(inSecond) / kMixRate;
    return static_cast<std::int32_t>(std::lround(kTestToneAmplitude * std::sin(phase)));
}

inline PaintPair TestSignal(std::int32_t sampleTime)
{
    return {TestTone(kTestToneLeftHz, sampleTime), TestTone(kTestToneRightHz, sampleTime)};
}

}  // namespace kv::host
