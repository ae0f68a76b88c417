#include "capture_support/test_clock.h"

#include <atomic>

namespace {

constexpr std::int64_t kStart = 1'000'000'000'000;  // any time; the capture measures from its first frame
std::atomic<bool> g_kept{false};
std::atomic<std::int64_t> g_now{kStart};

}  // namespace

extern "C" {

std::int64_t __real__ZN2kv7capture20MonotonicNanosecondsEv();

std::int64_t __wrap__ZN2kv7capture20MonotonicNanosecondsEv()
{
    return g_kept.load() ? g_now.load() : __real__ZN2kv7capture20MonotonicNanosecondsEv();
}

}  // extern "C"

namespace capture_test {

TestClock::TestClock()
{
    g_now = kStart;
    g_kept = true;
}

TestClock::~TestClock()
{
    g_kept = false;
}

void TestClock::Advance(std::int64_t nanoseconds)
{
    g_now += nanoseconds;
}

}  // namespace capture_test
