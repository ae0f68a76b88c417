#pragma once
// The settings of the engine's frame loop that the game exposes on the console: the frame-rate cap,
// the fixed frame time and the sleep while the window is unfocused.
#include "tier1/convar.h"

namespace host {

class HostTiming {
public:
    HostTiming();

    int MaxFps() const { return m_fpsMax.GetInt(); }
    // Fixed frames per second of simulated time; 0 means frames follow the wall clock.
    int FixedFramerate() const { return m_hostFramerate.GetInt(); }
    int NoFocusSleepMilliseconds() const { return m_noFocusSleep.GetInt(); }

private:
    ConVar m_fpsMax;
    ConVar m_hostFramerate;
    ConVar m_noFocusSleep;
};

}  // namespace host
