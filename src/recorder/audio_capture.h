#pragma once
// Engine sound capture: while a recording runs, the engine's own mixing and its output to the sound
// device are silenced, and every engine frame the capture paints exactly one video frame's worth of
// sound through the engine's own paint routine and hands it to the capture object as 16-bit stereo.
//
// Three engine routines are detoured (sound update, paint, transfer) and two engine globals are read
// (the painted-sample counter and the variable holding the paint buffer's address), all found by byte
// pattern in engine.dll.
//
// Threads: the detours run where the engine mixes. That is the main thread once "snd_mix_async" 0 has
// reached the engine, but the engine's mixing thread before (a mix in flight when the recording starts)
// and whenever a player sets it back, beside Start and Stop on the main thread. So what Start and Stop
// write for the detours is atomic: Start stores the settings, then sets `active` (release); a detour
// reads them only once it has seen `active` set (acquire). The state a frame's mix carries to the next
// is the detours' own, and Start never writes it: it counts the recording in `starts`, and the first
// sound update of a new recording clears the carries itself. Nothing here is locked; the only shared
// state reached is the capture object's incoming sound, through kv::capture::VulkanCapture::PushAudio.
//
// The object has no constructor of its own: a member of a static object, it starts as its members
// say (nothing found, hooks not enabled, not active).
#include <atomic>
#include <cstdint>

#include "patch/detour_binding.h"
#include "patch/hook.h"

namespace kv::capture {
class VulkanCapture;
}

namespace kv::recorder {

// One entry of the engine's paint buffer: a stereo pair with the mixer's 32-bit headroom.
struct PaintSample {
    std::int32_t left;
    std::int32_t right;
};

class AudioCapture {
public:
    // Finds the engine's globals and routines and installs the three detours, all passing through.
    // Returns the first global not found or detour refused, in order (hooks enabled before it stay
    // until Shutdown), and no routine when all are in place. Prints nothing: the sound capture is
    // built without the console log, and its owner prints the refusal.
    kv::patch::RoutineRefusal Init();
    // Stops, takes the detours off, waits for the engine's threads to leave them, then forgets the
    // engine's addresses they read. Returns the first detour that could not be taken off (the others
    // are), and no routine when all are off; prints nothing, as Init.
    kv::patch::RoutineRefusal Shutdown();
    // Starts handing sound to `sink`: `fps` is the recording's frame rate as set (unclamped), `volume`
    // the factor applied to every sample.
    void Start(std::int32_t fps, float volume, kv::capture::VulkanCapture* sink);
    void Stop();

    // Detour members, each reached only through its thunk.
    std::uint8_t OnSoundUpdate(void* state, float frameTime);
    void OnPaint(std::int32_t end, std::uint8_t flag);
    void OnTransfer(void* device, std::int32_t end);

    // Written by Start and Stop, read by the detours (see the top of this file).
    std::atomic<kv::capture::VulkanCapture*> sink{nullptr};
    std::atomic<bool> active{false};
    std::atomic<std::int32_t> fps{0};
    std::atomic<float> volume{0.0f};
    std::atomic<std::int64_t> startNs{0};  // monotonic time of the latest Start
    std::atomic<std::uint32_t> starts{0};  // recordings started so far

    // The detours' own, on whichever thread the engine mixes.
    std::uint32_t startsSeen = 0;  // the recording the carries below belong to
    bool inOwnMix = false;  // only while OnSoundUpdate runs its own paint
    std::uint8_t paintFlag = 0;  // flag of the latest paint call, the engine's or ours
    std::int32_t frameSamples = 0;  // stereo samples painted for the current frame
    std::int32_t remainder = 0;  // 0..3 samples carried by the multiple-of-4 rule
    float fraction = 0.0f;  // sub-sample part carried to the next frame
    // Taken by the first Start after Init, before any detour may read it; cleared by Shutdown.
    std::int32_t* paintedTime = nullptr;
    std::int32_t* paintedTimeFound = nullptr;
    PaintSample* paintBuffer = nullptr;
    PaintSample** paintBufferVar = nullptr;
    kv::patch::Hook soundUpdateHook{};
    kv::patch::Hook paintHook{};
    kv::patch::Hook transferHook{};

    // Samples of the piece being painted that its transfer has not yet handed over. A frame is
    // painted in pieces no longer than the engine's paint buffer holds, each with its own transfer.
    std::int32_t pieceSamples = 0;
    // Monotonic time of the previous sound update, for recordings whose video follows the wall clock.
    std::int64_t lastUpdateNs = 0;

private:
    void BeginRecording(std::uint32_t start);
    void PaintOwnFrame();
    PaintSample* CurrentPaintBuffer();
};

// sample x volume, truncated toward zero and saturated to the 16-bit range.
std::int16_t ScaleSample(std::int32_t sample, float volume);

// g_SoundUpdateInstance/Callback, SoundUpdateThunk and the same for Paint and Transfer.
DETOUR_BINDING(SoundUpdate, Game, AudioCapture, std::uint8_t, void*, float);
DETOUR_BINDING(Paint, Game, AudioCapture, void, std::int32_t, std::uint8_t);
DETOUR_BINDING(Transfer, Game, AudioCapture, void, void*, std::int32_t);

}  // namespace kv::recorder
