#include "engine/demo/demo_clock.h"

#include <cmath>

namespace kv::host {

namespace {

// Frame times are sums of fractions that floating point only approximates: a frame meant to land on a
// tick may land a hair before it.
constexpr double kTickTolerance = 1e-6;

}  // namespace

double HeaderTickInterval(const demoheader_t& header)
{
    if (!(header.playback_time > 0) || header.playback_ticks <= 0) return kDefaultTickInterval;
    const double interval = static_cast<double>(header.playback_time) / header.playback_ticks;
    return interval >= kMinTickInterval && interval <= kMaxTickInterval ? interval : kDefaultTickInterval;
}

void DemoClock::Start(double tickInterval)
{
    m_tickInterval = tickInterval;
    m_ticks = 0;
}

void DemoClock::JumpTo(int tick)
{
    m_ticks = tick;
}

void DemoClock::Advance(double seconds)
{
    if (seconds > 0) m_ticks += seconds / m_tickInterval;
}

std::int64_t DemoClock::Tick() const
{
    return static_cast<std::int64_t>(std::floor(m_ticks + kTickTolerance));
}

}  // namespace kv::host
