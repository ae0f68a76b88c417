#pragma once
// The CPU time a thread has used, for the measures of what a present costs the presenting thread.
// On Windows the system charges a thread's time at the scheduler's tick, so short spans read coarsely
// there; sums over many frames are what these serve.
#include <cstdint>

namespace kv::host {

class ThreadCpuClock {
public:
    ThreadCpuClock() = default;
    ~ThreadCpuClock();
    ThreadCpuClock(const ThreadCpuClock&) = delete;
    ThreadCpuClock& operator=(const ThreadCpuClock&) = delete;

    // On the thread to be measured; from then on any thread may read its clock.
    void NameCurrentThread();
    // The named thread's CPU time; 0 before a thread was named.
    std::int64_t Nanoseconds() const;
    // The calling thread's CPU time.
    static std::int64_t CurrentThreadNanoseconds();

private:
    bool named_ = false;
    std::intptr_t thread_ = 0;  // the thread's handle (Windows) or its CPU clock's id
};

}  // namespace kv::host
