#pragma once
// The rules of a recording that need no GPU: video timestamps in 1/90000 s from a fixed frame rate or
// from the wall clock, the frame rate, the encoder size and the output name.
#include <cstdint>
#include <string>

namespace kv::capture {

inline constexpr std::int32_t kVideoClockRate = 90000;  // ticks per second of every video timestamp
inline constexpr std::int32_t kMaxFps = 1000;
inline constexpr std::int64_t kWallClockFrameDuration = 1500;  // one 60 Hz frame: no fixed rate to take it from

// Frames per second as a recording uses it: above kMaxFps gives kMaxFps; below 1 gives 0, which
// means timestamps from the wall clock.
std::int32_t ClampFps(int fps);

// Timestamp of frame `frameIndex` at a fixed rate. The step is truncated to whole ticks (7 fps steps
// by 12857), so that every frame's duration equals the step and packets never overlap.
std::int64_t FixedRatePts(std::int32_t fps, std::int64_t frameIndex);

// Duration of every frame: the fixed-rate step, or for fps 0 kWallClockFrameDuration until the next
// frame says how long it really was.
std::int64_t FrameDuration(std::int32_t fps);

// Timestamp at the wall clock: the time since the first frame, truncated to whole ticks, but always
// after `lastPts` so that two frames inside one tick still get distinct, increasing timestamps.
std::int64_t WallClockPts(std::int64_t nowNs, std::int64_t firstFrameNs, std::int64_t lastPts);

// Monotonic clock in nanoseconds.
std::int64_t MonotonicNanoseconds();

// Where one recording's timestamps stand; a recording starts from a fresh one.
struct FrameClock {
    std::int64_t lastPts = -1;  // 1/90000 s; -1 = none yet
    std::int64_t firstFrameTime = 0;  // monotonic ns at the first captured frame
    bool firstFrameTaken = false;
};

// The encoder's size for a swapchain extent: rounded down to even, as 4:2:0 video needs whole chroma
// samples (the converter's blit scales the one pixel away).
inline std::uint32_t EncoderExtent(std::uint32_t swapchainExtent)
{
    return swapchainExtent & ~1u;
}

// `name` with `extension` appended unless it already ends with it, compared byte for byte (so
// "clip.MP4" becomes "clip.MP4.mp4"). The one rule for every name the recorder reports and the capture
// writes: the recorder ensures ".mp4" first, the capture again for its own callers, and a name that
// went through it once is left as it is. A null text counts as empty; an empty name or extension
// gives the name unchanged.
std::string EnsureExtension(const char* name, const char* extension);

}  // namespace kv::capture
