// The engine's mixing, which its sound routines (sound_routines.S) call, and the globals they read.
#include <algorithm>
#include <cinttypes>
#include <cmath>

#include "engine/sound/sound_device.h"
#include "engine/sound/sound_routines.h"
#include "engine/sound/test_signal.h"
#include "tier0/dbg.h"

namespace {

void HOST_GAME_CALL ConsolePrint(const char* text)
{
    ConMsg("%s", text);
}

std::int32_t SamplesBetween(std::int32_t from, std::int32_t to)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(to) - static_cast<std::uint32_t>(from));
}

// At most a paint buffer's worth, never negative: what a routine may touch of the buffer.
int PaintBufferSpan(std::int32_t from, std::int32_t to)
{
    return std::clamp(SamplesBetween(from, to), 0, kv::host::kPaintBufferPairs);
}

std::int16_t ToDeviceSample(std::int32_t sample, float volume)
{
    const float scaled = std::clamp(static_cast<float>(sample) * volume, -32768.0f, 32767.0f);
    return static_cast<std::int16_t>(scaled);
}

}  // namespace

extern "C" {

std::int32_t g_hostPaintedTime = 0;
kv::host::PaintPair* g_hostPaintBuffer = nullptr;
std::uint8_t g_hostSoundStarted = 0;
std::uint8_t g_hostSoundPaused = 0;
float g_hostSoundVolume = 1.0f;
kv::host::SoundState g_hostSoundState = {};
void(HOST_GAME_CALL* g_hostConsolePrintImport)(const char* text) = &ConsolePrint;

void HOST_GAME_CALL HostSoundMix(kv::host::SoundState* state, float frameTime)
{
    kv::host::SoundDevice& device = *state->device;
    device.Advance(frameTime);
    const std::int32_t soundTime = device.PlayedTime();
    // A device that has played past what was painted ran dry: painting goes on from where it plays.
    if (SamplesBetween(soundTime, g_hostPaintedTime) < 0) g_hostPaintedTime = soundTime;
    const auto ahead = static_cast<std::uint32_t>(std::lround(state->mixAheadSeconds * kv::host::kMixRate));
    // The mixer works in blocks of 4 samples, so every paint ends on one.
    const auto end = static_cast<std::int32_t>((static_cast<std::uint32_t>(soundTime) + ahead) & ~3u);
    if (SamplesBetween(g_hostPaintedTime, end) > 0) HostSoundPaint(end, state->underwater);
}

void HOST_GAME_CALL HostMixChannels(std::int32_t from, std::int32_t to, std::uint8_t underwater)
{
    kv::host::PaintPair* buffer = g_hostPaintBuffer;
    if (!buffer) return;
    const int count = PaintBufferSpan(from, to);
    for (int i = 0; i < count; ++i) {
        kv::host::PaintPair pair =
            kv::host::TestSignal(static_cast<std::int32_t>(static_cast<std::uint32_t>(from) + i));
        if (underwater) {
            pair.left /= 2;
            pair.right /= 2;
        }
        buffer[i] = pair;
    }
}

void HOST_GAME_CALL HostTransferToDevice(const kv::host::TransferJob* job)
{
    if (!job->buffer || !job->device) return;
    const int count = PaintBufferSpan(g_hostPaintedTime, static_cast<std::int32_t>(job->end));
    for (int i = 0; i < count; ++i) {
        job->out[2 * i] = ToDeviceSample(job->buffer[i].left, job->volume);
        job->out[2 * i + 1] = ToDeviceSample(job->buffer[i].right, job->volume);
    }
    job->device->Write(job->out, count);
}

void HOST_GAME_CALL HostDescribeSound(const kv::host::SoundState* state)
{
    if (!state->device || !g_hostSoundStarted) {
        ConMsg("  no sound device\n");
        return;
    }
    ConMsg("  device played %" PRId64 " samples and received %" PRId64 "\n", state->device->SamplesPlayed(),
           state->device->SamplesReceived());
}

void HOST_GAME_CALL HostDescribePaintedTime(std::int32_t paintedTime)
{
    ConMsg("  painted up to sample %d\n", paintedTime);
}

}  // extern "C"
