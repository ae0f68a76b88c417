#pragma once
// The game time of demo playback. Every engine frame covers some game time (host_timing.h); the demo
// shows the tick that time has reached at its own tick interval, so a stretch of ticks lasts the same
// game time at any frame rate: at 60 ticks a second, a 30 fps frame passes two ticks and a 120 fps
// frame half of one.
#include <cstdint>

#include "replay/ienginereplay.h"

namespace kv::host {

// The engine's bounds on a tick's length, and the length it takes when a demo says nothing sensible.
inline constexpr double kMinTickInterval = 0.001;
inline constexpr double kMaxTickInterval = 0.1;
inline constexpr double kDefaultTickInterval = 0.015;  // 66.67 ticks a second

// The header's playback time over its ticks; kDefaultTickInterval when either is not positive or the
// quotient is outside the engine's bounds (a header that claims far more ticks than its time holds).
double HeaderTickInterval(const demoheader_t& header);

class DemoClock {
public:
    // Game time starts at tick 0 with ticks of `tickInterval` seconds.
    void Start(double tickInterval);
    // Game time is set to the start of `tick`.
    void JumpTo(int tick);
    // `seconds` more of game time have passed.
    void Advance(double seconds);
    // The tick game time has reached.
    std::int64_t Tick() const;
    double TickInterval() const { return m_tickInterval; }

private:
    double m_tickInterval = kDefaultTickInterval;
    // Game time counted in ticks, so that a jump lands exactly on its tick.
    double m_ticks = 0;
};

}  // namespace kv::host
