#include "engine/host_timing.h"

namespace host {

HostTiming::HostTiming()
    : m_fpsMax("fps_max", "300", 0, "Frame rate limiter"),
      m_hostFramerate("host_framerate", "0", 0, "Set to lock per-frame time elapse."),
      m_noFocusSleep("engine_no_focus_sleep", "50", 0,
                     "Milliseconds the engine sleeps each frame while its window has no focus")
{}

double HostTiming::NextFrameTime()
{
    const auto now = std::chrono::steady_clock::now();
    const auto previous = m_previousFrame;
    m_previousFrame = now;
    if (const int fixed = FixedFramerate(); fixed > 0) return 1.0 / fixed;
    return previous ? std::chrono::duration<double>(now - *previous).count() : 0.0;
}

}  // namespace host
