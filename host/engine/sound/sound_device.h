#pragma once
// The sound card, as the mixer sees it: it plays at the mixer's rate as time passes and takes the
// 16-bit stereo samples the transfer routine hands it. Playing is simulated by the engine's frame
// time, so a run with a fixed frame rate plays the same way every time.
#include <cstdint>

namespace kv::host {

class SoundDevice {
public:
    // Starts playing from sample time 0 with nothing received.
    void Open();
    // The card plays on for `seconds`.
    void Advance(double seconds);
    // Sample time the card has played up to, in the engine's 32-bit sample time.
    std::int32_t PlayedTime() const { return static_cast<std::int32_t>(static_cast<std::uint32_t>(m_played)); }
    // Takes `frames` interleaved stereo samples.
    void Write(const std::int16_t* interleavedStereo, int frames);

    std::int64_t SamplesPlayed() const { return m_played; }
    std::int64_t SamplesReceived() const { return m_received; }

private:
    std::int64_t m_played = 0;
    double m_playedFraction = 0.0;
    std::int64_t m_received = 0;
};

}  // namespace kv::host
