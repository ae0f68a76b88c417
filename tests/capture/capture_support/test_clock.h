#pragma once
// The capture's monotonic clock, kept by a test: while a TestClock lives, kv::capture::MonotonicNanoseconds
// (rerouted here at link time, -Wl,--wrap) reads its time, which moves only when the test moves it. A
// test of wall-clock timing then decides by the events it makes (a frame, its sound, a late present), not
// by how fast the machine runs. Without one, the real clock is read.
#include <cstdint>

namespace capture_test {

class TestClock {
public:
    TestClock();
    ~TestClock();
    TestClock(const TestClock&) = delete;
    TestClock& operator=(const TestClock&) = delete;

    void Advance(std::int64_t nanoseconds);
};

}  // namespace capture_test
