#include "recorder/audio_capture.h"

#include <algorithm>
#include <cmath>

#include "capture/frame_timing.h"
#include "capture/vulkan_capture.h"
#include "patch/detour_exit.h"
#include "patch/pattern_scanner.h"
#include "plugin/entry_guard.h"
#include "recorder/audio_pacing.h"

namespace kv::recorder {

using kv::patch::FindPattern;

namespace {

constexpr const char* kEngineModule = "engine.dll";

// Each starts with an instruction that reads the global through a 32-bit instruction-relative
// displacement at the given offset; the displacement ends the instruction, hence the addend 4.
constexpr const char* kPaintedTimePattern =
    "8B 3D ?? ?? ?? ?? 48 8D 0D ?? ?? ?? ?? FF 15 ?? ?? ?? ?? 48 8D 0D ?? ?? ?? ?? E8 ?? ?? ?? ??";
constexpr std::uint8_t kPaintedTimeOffset = 2;
constexpr const char* kPaintBufferPattern =
    "48 8B 3D ?? ?? ?? ?? 48 89 B5 ?? ?? ?? ?? 48 89 9D ?? ?? ?? ?? 0F 29 B4 24 ?? ?? ?? ??";
constexpr std::uint8_t kPaintBufferOffset = 3;
constexpr std::uint32_t kDisplacementEndsInstruction = 4;

constexpr const char* kSoundUpdatePattern =
    "40 53 48 83 EC 40 80 3D ?? ?? ?? ?? ?? 48 8B D9 0F 29 74 24 ?? 0F 28 F1 74 2B 80 3D ?? ?? ?? ?? ?? 75 22";
constexpr const char* kPaintPattern =
    "48 8B C4 88 50 10 89 48 08 53 48 81 EC ?? ?? ?? ?? 48 89 78 E0 33 FF 4C 89 68 D0 4C 89 78 C0";
constexpr const char* kTransferPattern = "48 89 5C 24 ?? 48 89 4C 24 ?? 55 56 57 41 54 41 55 41 56 41 57 48 8D AC 24 "
                                         "?? ?? ?? ?? B8 ?? ?? ?? ?? E8 ?? ?? ?? ??";
constexpr const char* kSoundUpdateRoutine = "the engine's sound update";
constexpr const char* kPaintRoutine = "the engine's sound paint";
constexpr const char* kTransferRoutine = "the engine's sound transfer";

// The longest piece of a frame painted with one paint call. The engine's transfer hands the paint
// buffer over from its first entry, so a piece must fit the buffer (the engine's holds over a
// thousand pairs). Pieces end on the engine's 4-sample grid, as whole frames do. The length also
// bounds the conversion array on the stack.
constexpr std::int32_t kLongestPiece = 512;

std::uint8_t* FindRoutine(const char* pattern)
{
    return FindPattern(kEngineModule, pattern, 0, 0);
}

std::int32_t AlignDown4(std::uint32_t sampleTime)
{
    return static_cast<std::int32_t>(sampleTime & ~3u);
}

// Sample times are the engine's 32-bit counter, which wraps; differences are taken the same way.
std::int32_t SamplesBetween(std::int32_t from, std::int32_t to)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(to) - static_cast<std::uint32_t>(from));
}

}  // namespace

kv::patch::RoutineRefusal AudioCapture::Init()
{
    using kv::patch::HookRefusal;
    paintedTimeFound = reinterpret_cast<std::int32_t*>(
        FindPattern(kEngineModule, kPaintedTimePattern, kPaintedTimeOffset, kDisplacementEndsInstruction));
    if (!paintedTimeFound) return {"the engine's painted-sample counter", HookRefusal::TargetNotFound};
    paintBufferVar = reinterpret_cast<PaintSample**>(
        FindPattern(kEngineModule, kPaintBufferPattern, kPaintBufferOffset, kDisplacementEndsInstruction));
    if (!paintBufferVar) return {"the engine's paint buffer", HookRefusal::TargetNotFound};
    // In this order, stopping at the first refusal: the detours enabled before it stay until Shutdown.
    if (const HookRefusal refusal = InstallHook<SoundUpdateDetour>(soundUpdateHook, FindRoutine(kSoundUpdatePattern),
                                                                   &AudioCapture::OnSoundUpdate, this);
        refusal != HookRefusal::None)
        return {kSoundUpdateRoutine, refusal};
    if (const HookRefusal refusal =
            InstallHook<PaintDetour>(paintHook, FindRoutine(kPaintPattern), &AudioCapture::OnPaint, this);
        refusal != HookRefusal::None)
        return {kPaintRoutine, refusal};
    if (const HookRefusal refusal =
            InstallHook<TransferDetour>(transferHook, FindRoutine(kTransferPattern), &AudioCapture::OnTransfer, this);
        refusal != HookRefusal::None)
        return {kTransferRoutine, refusal};
    return {};
}

kv::patch::RoutineRefusal AudioCapture::Shutdown()
{
    // The detours come off, and every engine thread still inside one leaves it, before what they read
    // (the sink included) is cleared and before the plugin can be unloaded. One that stays does not
    // keep the others in place.
    kv::patch::RoutineRefusal kept;
    const auto takeOff = [&kept](kv::patch::Hook& hook, const char* routine) {
        const kv::patch::HookRefusal refusal = hook.Disable();
        if (refusal != kv::patch::HookRefusal::None && kept.routine == nullptr) kept = {routine, refusal};
    };
    takeOff(paintHook, kPaintRoutine);
    takeOff(transferHook, kTransferRoutine);
    takeOff(soundUpdateHook, kSoundUpdateRoutine);
    kv::patch::WaitForDetourCallsToLeave({&soundUpdateHook, &paintHook, &transferHook});
    Stop();
    paintedTime = nullptr;
    paintedTimeFound = nullptr;
    paintBuffer = nullptr;
    paintBufferVar = nullptr;
    return kept;
}

void AudioCapture::Start(std::int32_t fps, float volume, kv::capture::VulkanCapture* sink)
{
    // Taken once: the engine keeps its counter where it is. No detour reads it before `active` is set.
    if (!paintedTime) paintedTime = paintedTimeFound;
    this->volume.store(volume, std::memory_order_relaxed);
    this->fps.store(fps, std::memory_order_relaxed);
    this->sink.store(sink, std::memory_order_relaxed);
    startNs.store(kv::capture::MonotonicNanoseconds(), std::memory_order_relaxed);
    starts.fetch_add(1, std::memory_order_relaxed);
    // Publishes everything above to the detours.
    active.store(true, std::memory_order_release);
}

void AudioCapture::Stop()
{
    active.store(false, std::memory_order_release);
    sink.store(nullptr, std::memory_order_release);
}

std::uint8_t AudioCapture::OnSoundUpdate(void* state, float frameTime)
{
    const std::uint8_t result = SoundUpdateDetour::Original(soundUpdateHook)(state, frameTime);
    if (active.load(std::memory_order_acquire) && paintedTime) {
        const std::uint32_t start = starts.load(std::memory_order_relaxed);
        if (start != startsSeen) BeginRecording(start);
        PaintOwnFrame();
    }
    return result;
}

// The first sound update of a recording: nothing is carried over from the one before. The paint buffer
// is taken once, and followed at every transfer should the engine move it (CurrentPaintBuffer).
void AudioCapture::BeginRecording(std::uint32_t start)
{
    startsSeen = start;
    remainder = 0;
    fraction = 0.0f;
    frameSamples = 0;
    pieceSamples = 0;
    lastUpdateNs = startNs.load(std::memory_order_relaxed);
    if (!paintBuffer && paintBufferVar) paintBuffer = *paintBufferVar;
}

// One video frame's worth, read from the counter as the engine's update left it, painted in pieces
// through the engine's own paint routine; each piece's transfer hands it over (OnTransfer).
void AudioCapture::PaintOwnFrame()
{
    const std::int64_t now = kv::capture::MonotonicNanoseconds();
    const std::int32_t samples =
        kv::recorder::SamplesForFrame(fps.load(std::memory_order_relaxed), now - lastUpdateNs, fraction);
    lastUpdateNs = now;

    const std::int32_t painted = *paintedTime;
    const kv::recorder::MixEnd mix = kv::recorder::MixEndOnMultipleOf4(painted, samples, remainder);
    remainder = mix.remainder;
    frameSamples = SamplesBetween(painted, mix.end);
    if (frameSamples <= 0) return;

    inOwnMix = true;
    std::int32_t pieceStart = painted;
    for (std::int32_t left = frameSamples; left > 0;) {
        const std::int32_t pieceEnd =
            left > kLongestPiece ? AlignDown4(static_cast<std::uint32_t>(pieceStart) + kLongestPiece) : mix.end;
        const std::int32_t length = SamplesBetween(pieceStart, pieceEnd);
        pieceSamples = length;
        OnPaint(pieceEnd, paintFlag);
        pieceSamples = 0;  // a paint that made no transfer leaves nothing for a later one
        pieceStart = pieceEnd;
        left -= length;
    }
    inOwnMix = false;
}

void AudioCapture::OnPaint(std::int32_t end, std::uint8_t flag)
{
    paintFlag = flag;
    // While recording, only the capture's own paints reach the engine's mixer.
    if (!active.load(std::memory_order_acquire) || inOwnMix) PaintDetour::Original(paintHook)(end, flag);
}

void AudioCapture::OnTransfer(void* device, std::int32_t end)
{
    kv::capture::VulkanCapture* const target = sink.load(std::memory_order_acquire);
    if (!active.load(std::memory_order_acquire) || !target) {
        TransferDetour::Original(transferHook)(device, end);
        return;
    }
    // Nothing reaches the sound device while recording, and only the capture's own pieces reach the
    // sink, each once: a transfer outside them would hand over the buffer's stale contents again.
    if (!inOwnMix) return;
    const std::int32_t count = std::min(pieceSamples, kLongestPiece);
    pieceSamples = 0;
    if (count < 1) return;

    std::int16_t pcm[kLongestPiece * 2];
    const PaintSample* buffer = CurrentPaintBuffer();
    const float scale = volume.load(std::memory_order_relaxed);
    for (std::int32_t i = 0; i < count; ++i) {
        // Without a buffer the piece is silence, so that the sound keeps its place against the video.
        pcm[2 * i] = buffer ? ScaleSample(buffer[i].left, scale) : 0;
        pcm[2 * i + 1] = buffer ? ScaleSample(buffer[i].right, scale) : 0;
    }
    // The hand-over may need memory; the engine's paint, which called here, must not see it fail.
    kv::plugin::RunGuarded("the sound capture", [&] { target->PushAudio(pcm, count); });
}

PaintSample* AudioCapture::CurrentPaintBuffer()
{
    if (paintBufferVar && *paintBufferVar) paintBuffer = *paintBufferVar;
    return paintBuffer;
}

std::int16_t ScaleSample(std::int32_t sample, float volume)
{
    const float scaled = static_cast<float>(sample) * volume;
    if (scaled >= 32767.0f) return 32767;
    if (scaled <= -32768.0f) return -32768;
    if (std::isnan(scaled)) return 0;  // a volume that is no number gives silence rather than an undefined conversion
    return static_cast<std::int16_t>(static_cast<std::int32_t>(scaled));
}

}  // namespace kv::recorder
