/*
 * Reads how much CPU time a thread has used, in nanoseconds. On Windows it sums GetThreadTimes'
 * kernel and user times through a duplicated thread handle; elsewhere it reads the thread's POSIX
 * CPU clock. NameCurrentThread must run on the measured thread before other threads can read it,
 * and a failed read gives 0.
 */
#include "renderer/thread_cpu_clock.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#include <time.h>
#endif

namespace kv::host {
namespace {

#ifdef _WIN32
std::int64_t Read(HANDLE thread)
{
    FILETIME creation, exit, kernel, user;
    if (!GetThreadTimes(thread, &creation, &exit, &kernel, &user)) return 0;
    const auto ticks = [](const FILETIME& time) {
        // The two 32-bit halves of a FILETIME join into one count of 100-nanosecond units.
        return (static_cast<std::int64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    };
    // For example, 30 ticks of kernel time and 70 of user time give 100 ticks, which is 10000 ns.
    return (ticks(kernel) + ticks(user)) * 100;
}
#else
std::int64_t Read(clockid_t clock)
{
    timespec now{};
    if (clock_gettime(clock, &now) != 0) return 0;
    // For example, 2 s and 500 ns give 2000000500.
    return std::int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}
#endif

}  // namespace

#ifdef _WIN32
ThreadCpuClock::~ThreadCpuClock()
{
    if (named_) CloseHandle(reinterpret_cast<HANDLE>(thread_));
}

void ThreadCpuClock::NameCurrentThread()
{
    HANDLE thread = nullptr;
    // GetCurrentThread returns a pseudo-handle that means whichever thread uses it; the duplicate
    // is a real handle to this thread, which the destructor closes only when it was made.
    named_ = DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &thread, 0, FALSE,
                             DUPLICATE_SAME_ACCESS);
    thread_ = reinterpret_cast<std::intptr_t>(thread);
}

std::int64_t ThreadCpuClock::Nanoseconds() const
{
    return named_ ? Read(reinterpret_cast<HANDLE>(thread_)) : 0;
}

std::int64_t ThreadCpuClock::CurrentThreadNanoseconds()
{
    return Read(GetCurrentThread());
}
#else
ThreadCpuClock::~ThreadCpuClock() = default;

void ThreadCpuClock::NameCurrentThread()
{
    clockid_t clock;
    // The clock id names this thread's CPU clock for any reader; when the lookup fails, named_
    // stays false and Nanoseconds returns 0.
    named_ = pthread_getcpuclockid(pthread_self(), &clock) == 0;
    thread_ = clock;
}

std::int64_t ThreadCpuClock::Nanoseconds() const
{
    return named_ ? Read(static_cast<clockid_t>(thread_)) : 0;
}

std::int64_t ThreadCpuClock::CurrentThreadNanoseconds()
{
    return Read(CLOCK_THREAD_CPUTIME_ID);
}
#endif

}  // namespace kv::host
