#pragma once
// The settings of the engine's frame loop that the game exposes on the console: the frame-rate cap,
// the fixed frame time and the sleep while the window is unfocused.
#include <chrono>
#include <optional>

#include "tier1/convar.h"

namespace host {

class HostTiming {
public:
    HostTiming();

    int MaxFps() const { return m_fpsMax.GetInt(); }
    // Fixed frames per second of simulated time; 0 means frames follow the wall clock.
    int FixedFramerate() const { return m_hostFramerate.GetInt(); }
    int NoFocusSleepMilliseconds() const { return m_noFocusSleep.GetInt(); }
    // Seconds of game time the coming frame covers: 1 / host_framerate when it is set, else the
    // wall-clock time since the previous frame (0 for the first).
    double NextFrameTime();

private:
    ConVar m_fpsMax;
    ConVar m_hostFramerate;
    ConVar m_noFocusSleep;
    std::optional<std::chrono::steady_clock::time_point> m_previousFrame;
};

}  // namespace host
