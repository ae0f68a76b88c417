/*
 * Drives the engine's sound routines: Start points their globals at this mixer's device and paint
 * buffer, Frame copies the settings in and runs one update, and Stop clears the globals. The
 * update runs either inline or through std::async. Every entry calls Sync first, so at most one
 * update is in flight and no global changes under it.
 */
#include "engine/sound/sound_mixer.h"

#include <algorithm>
#include <cmath>

namespace kv::host {

namespace {

// A setting within [0, highest], and 0 for what is no number.
float Bounded(float value, float highest)
{
    // std::clamp passes NaN through unchanged, hence the separate check; 1.5 becomes 1.
    return std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, highest);
}

}  // namespace

SoundMixer::SoundMixer()
    : m_mixAsync("snd_mix_async", "1", 0, "Mix sound on a thread of its own instead of the main thread"),
      m_noExtraUpdate("snd_noextraupdate", "0", 0, "Mix sound only once per frame"),
      m_mixAhead("snd_mixahead", "0.1", 0, "Seconds of sound mixed ahead of the device"),
      m_volume("volume", "1.0", 0, "Sound volume"),
      m_statusCommand(this, "snd_status", &SoundMixer::CmdStatus, "Prints the sound mixer's state.")
{}

SoundMixer::~SoundMixer()
{
    Stop();
}

void SoundMixer::Start()
{
    Sync();
    m_device.Open();
    g_hostPaintedTime = 0;
    g_hostPaintBuffer = m_paintBuffer.data();
    g_hostSoundState = {&m_device, Bounded(m_mixAhead.GetFloat(), 1.0f), 0};
    g_hostSoundPaused = 0;
    g_hostSoundStarted = 1;
}

void SoundMixer::Stop()
{
    Sync();
    g_hostSoundStarted = 0;
    g_hostPaintBuffer = nullptr;
    g_hostSoundState = {};
}

void SoundMixer::Frame(double frameTime)
{
    Sync();
    // Settings reach the mixer between mixes only.
    g_hostSoundVolume = Bounded(m_volume.GetFloat(), 1.0f);
    g_hostSoundState.mixAheadSeconds = Bounded(m_mixAhead.GetFloat(), 1.0f);
    const auto seconds = static_cast<float>(frameTime);
    // The future is kept so that the next Sync waits for this update.
    if (MixesAsynchronously())
        m_mixInFlight = std::async(std::launch::async, [seconds] { HostSoundUpdate(&g_hostSoundState, seconds); });
    else
        HostSoundUpdate(&g_hostSoundState, seconds);
}

void SoundMixer::Sync()
{
    if (m_mixInFlight.valid()) m_mixInFlight.get();
}

void SoundMixer::CmdStatus(const CCommand&)
{
    Sync();
    HostSoundStatus();
}

}  // namespace kv::host
