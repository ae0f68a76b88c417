#pragma once
// The settings of the engine's frame loop that the game exposes on the console: the frame-rate cap,
// the fixed frame time and the sleep while the window is unfocused.
#include <chrono>
#include <optional>

#include "tier1/convar.h"

namespace kv::host {

class HostTiming {
public:
    HostTiming();

    int MaxFps() const { return m_fpsMax.GetInt(); }
    int NoFocusSleepMilliseconds() const { return m_noFocusSleep.GetInt(); }
    // Starts the coming frame, no sooner than 1 / fps_max after the previous one when fps_max is set,
    // and returns the seconds of game time it covers: host_framerate as the engine reads it (above 1
    // a frame rate, so 60 is 1/60 s; up to 1 a frame time in seconds) when it is positive, else the
    // wall-clock time since the previous frame, at most kMaxFrameTime (0 for the first).
    double NextFrameTime();

    // A frame delayed by a stall covers no more than this, as the engine's: playback does not leap.
    static constexpr double kMaxFrameTime = 0.1;

private:
    // The game time of one frame at host_framerate, or 0 when it is not set.
    double FixedFrameTime() const;
    void WaitForFrameSlot() const;

    ConVar m_fpsMax;
    ConVar m_hostFramerate;
    ConVar m_noFocusSleep;
    std::optional<std::chrono::steady_clock::time_point> m_previousFrame;
};

}  // namespace kv::host
