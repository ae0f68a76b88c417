/*
 * Counts what the simulated card plays and receives. Advance turns seconds into whole samples at
 * the mix rate and carries the leftover fraction into the next call.
 */
#include "engine/sound/sound_device.h"

#include <cmath>

#include "engine/sound/sound_routines.h"

namespace kv::host {

void SoundDevice::Open()
{
    m_played = 0;
    m_playedFraction = 0.0;
    m_received = 0;
}

void SoundDevice::Advance(double seconds)
{
    if (!(seconds > 0.0)) return;
    // Example: 0.0001 s gives 4.41 samples, so 4 are played and 0.41 waits for the next call.
    const double samples = seconds * kMixRate + m_playedFraction;
    const double whole = std::floor(samples);
    m_played += static_cast<std::int64_t>(whole);
    m_playedFraction = samples - whole;
}

void SoundDevice::Write(const std::int16_t* interleavedStereo, int frames)
{
    if (interleavedStereo && frames > 0) m_received += frames;
}

}  // namespace kv::host
