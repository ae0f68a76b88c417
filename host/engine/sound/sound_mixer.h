#pragma once
// The engine's sound mixer: opens the sound device at engine start-up and runs the engine's sound
// update (sound_routines.S) once per frame, which paints the host's test signal (test_signal.h) ahead
// of the device. With "snd_mix_async" 0 the update runs on the main thread, as part of the frame;
// otherwise on a mixing thread while the frame goes on.
#include <array>
#include <future>

#include "engine/sound/sound_device.h"
#include "engine/sound/sound_routines.h"
#include "tier1/convar.h"

namespace kv::host {

class SoundMixer {
public:
    SoundMixer();
    ~SoundMixer();
    SoundMixer(const SoundMixer&) = delete;
    SoundMixer& operator=(const SoundMixer&) = delete;

    // Opens the device and paints from sample time 0.
    void Start();
    // Waits for a mix in flight and closes the device.
    void Stop();
    // The frame's sound update over `frameTime` seconds.
    void Frame(double frameTime);
    // Returns once no mix is in flight. The engine calls it before anything that may reach the mixer
    // (the console, a plugin), so the mixing thread never runs beside them.
    void Sync();

    bool MixesAsynchronously() const { return m_mixAsync.GetBool(); }
    bool SkipsExtraUpdates() const { return m_noExtraUpdate.GetBool(); }
    const SoundDevice& Device() const { return m_device; }

private:
    void CmdStatus(const CCommand& command);

    ConVar m_mixAsync;
    ConVar m_noExtraUpdate;
    ConVar m_mixAhead;
    ConVar m_volume;
    CConCommandMemberAccessor<SoundMixer> m_statusCommand;
    SoundDevice m_device;
    std::array<PaintPair, kPaintBufferPairs> m_paintBuffer{};
    std::future<void> m_mixInFlight;
};

}  // namespace kv::host
