#include "engine/host_timing.h"

namespace host {

HostTiming::HostTiming()
    : m_fpsMax("fps_max", "300", 0, "Frame rate limiter"),
      m_hostFramerate("host_framerate", "0", 0, "Set to lock per-frame time elapse."),
      m_noFocusSleep("engine_no_focus_sleep", "50", 0,
                     "Milliseconds the engine sleeps each frame while its window has no focus")
{
}

}  // namespace host
