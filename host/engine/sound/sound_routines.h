#pragma once
// The engine's sound routines (sound_routines.S), as the game's engine.dll has them: Microsoft x64
// code whose first bytes are those of the game build, with the globals they read and the C++ they
// call. The engine runs the sound update once per frame; it paints ahead of the device through the
// paint routine, which mixes into the paint buffer one buffer's worth at a time and hands each worth
// to the device through the transfer routine. A detour placed on any of them sees the arguments and
// effects of the game's own.
#include <cstddef>
#include <cstdint>

#include "engine/game_abi.h"
#include "engine/sound/sound_layout.h"

namespace kv::host {

class SoundDevice;

// One entry of the paint buffer: a stereo pair with headroom, clipped to 16 bits only on the way out.
struct PaintPair {
    std::int32_t left;
    std::int32_t right;
};

inline constexpr int kMixRate = 44100;  // stereo samples per second, of the mixer and the device
inline constexpr int kPaintBufferPairs = HOST_PAINT_BUFFER_PAIRS;

// The mixer's state, handed to the sound update.
struct SoundState {
    SoundDevice* device;  // +0: the paint routine hands its transfers this device
    float mixAheadSeconds;  // how far past the device's play position the mixer paints
    std::uint8_t underwater;  // the paint flag: the mix is muffled
};
static_assert(offsetof(SoundState, device) == 0);

// What the transfer routine sets up in its frame for HostTransferToDevice.
struct TransferJob {
    SoundDevice* device;
    std::int64_t end;  // sample time the transfer reaches; it starts at the painted-sample counter
    const PaintPair* buffer;
    std::int16_t* out;  // room for kPaintBufferPairs interleaved stereo pairs
    float volume;
};
static_assert(offsetof(TransferJob, device) == HOST_TRANSFER_JOB_DEVICE);
static_assert(offsetof(TransferJob, end) == HOST_TRANSFER_JOB_END);
static_assert(offsetof(TransferJob, buffer) == HOST_TRANSFER_JOB_BUFFER);
static_assert(offsetof(TransferJob, out) == HOST_TRANSFER_JOB_OUT);
static_assert(offsetof(TransferJob, volume) == HOST_TRANSFER_JOB_VOLUME);

}  // namespace kv::host

#define HOST_SOUND_HIDDEN __attribute__((visibility("hidden")))

extern "C" {
// The routines (sound_routines.S).
// Advances the device by `frameTime` seconds and paints ahead of it; 0 when sound is off or paused.
HOST_SOUND_HIDDEN std::uint8_t HOST_GAME_CALL HostSoundUpdate(kv::host::SoundState* state, float frameTime);
// Paints from the painted-sample counter up to `end`, muffled when `underwater`, transferring each
// buffer's worth before the counter moves past it.
HOST_SOUND_HIDDEN void HOST_GAME_CALL HostSoundPaint(std::int32_t end, std::uint8_t underwater);
// Hands the paint buffer's samples from the counter up to `end` to `device` at the master volume.
HOST_SOUND_HIDDEN void HOST_GAME_CALL HostSoundTransfer(kv::host::SoundDevice* device, std::int32_t end);
// "snd_status": prints the counter and the device's state.
HOST_SOUND_HIDDEN void HOST_GAME_CALL HostSoundStatus();

// What the routines call (sound_engine.cpp).
HOST_SOUND_HIDDEN void HOST_GAME_CALL HostSoundMix(kv::host::SoundState* state, float frameTime);
HOST_SOUND_HIDDEN void HOST_GAME_CALL HostMixChannels(std::int32_t from, std::int32_t to, std::uint8_t underwater);
HOST_SOUND_HIDDEN void HOST_GAME_CALL HostTransferToDevice(const kv::host::TransferJob* job);
HOST_SOUND_HIDDEN void HOST_GAME_CALL HostDescribeSound(const kv::host::SoundState* state);
HOST_SOUND_HIDDEN void HOST_GAME_CALL HostDescribePaintedTime(std::int32_t paintedTime);

// The globals the routines read (sound_engine.cpp).
HOST_SOUND_HIDDEN extern std::int32_t g_hostPaintedTime;  // sample time painted up to
HOST_SOUND_HIDDEN extern kv::host::PaintPair* g_hostPaintBuffer;  // null while the mixer is stopped
HOST_SOUND_HIDDEN extern std::uint8_t g_hostSoundStarted;
HOST_SOUND_HIDDEN extern std::uint8_t g_hostSoundPaused;
HOST_SOUND_HIDDEN extern float g_hostSoundVolume;  // the master volume, applied at transfer
HOST_SOUND_HIDDEN extern kv::host::SoundState g_hostSoundState;
// The console print the status routine calls through a pointer, as the game calls an import.
HOST_SOUND_HIDDEN extern void(HOST_GAME_CALL* g_hostConsolePrintImport)(const char* text);
}
