/*
 * Creates the three frame-loop console variables and turns them into per-frame game time.
 * NextFrameTime sleeps out the fps_max slot, records the new frame's start in m_previousFrame,
 * then picks a fixed or a measured duration.
 */
#include "engine/host_timing.h"

#include <algorithm>
#include <thread>

namespace kv::host {

HostTiming::HostTiming()
    : m_fpsMax("fps_max", "300", 0, "Frame rate limiter"),
      m_hostFramerate("host_framerate", "0", 0, "Set to lock per-frame time elapse."),
      m_noFocusSleep("engine_no_focus_sleep", "50", 0,
                     "Milliseconds the engine sleeps each frame while its window has no focus")
{}

double HostTiming::FixedFrameTime() const
{
    const float setting = m_hostFramerate.GetFloat();
    // The negated test also sends NaN to 0.
    if (!(setting > 0)) return 0;
    // Above 1 it is a rate, so 50 gives 0.02 s, while 0.5 stays a 0.5 s frame.
    return setting > 1 ? 1.0 / setting : setting;
}

void HostTiming::WaitForFrameSlot() const
{
    const int maxFps = MaxFps();
    // At fps_max 300 a frame starts no sooner than about 3.3 ms after the previous one.
    if (maxFps <= 0 || !m_previousFrame) return;
    std::this_thread::sleep_until(*m_previousFrame + std::chrono::duration<double>(1.0 / maxFps));
}

double HostTiming::NextFrameTime()
{
    WaitForFrameSlot();
    const auto now = std::chrono::steady_clock::now();
    const auto previous = m_previousFrame;
    // Recorded even when a fixed time is returned, so clearing host_framerate measures from this
    // frame.
    m_previousFrame = now;
    if (const double fixed = FixedFrameTime(); fixed > 0) return fixed;
    if (!previous) return 0;
    return std::min(std::chrono::duration<double>(now - *previous).count(), kMaxFrameTime);
}

}  // namespace kv::host
