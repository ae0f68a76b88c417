/*
 * Keeps one process-wide set of per-step totals. A StepTimer reads the steady wall clock and the
 * thread's CPU clock when built, then adds both differences to its step when destroyed.
 */
#include "capture/step_times.h"

#include <chrono>
#include <ctime>

namespace kv::capture {
namespace {

std::int64_t Now()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// 0 where the platform offers no per-thread CPU clock.
std::int64_t ThreadCpuNow()
{
#if defined(CLOCK_THREAD_CPUTIME_ID)
    timespec now{};
    // For example, 2 s and 5 ns give 2000000005. A failed call falls through to 0.
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now) == 0) return std::int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
#endif
    return 0;
}

}  // namespace

CaptureStepTimes& StepTimes()
{
    // A function-local static, built on first use with initialization that is safe across threads.
    static CaptureStepTimes times;
    return times;
}

StepTimer::StepTimer(CaptureStep step) : step_(step), start_(Now()), cpuStart_(ThreadCpuNow()) {}

StepTimer::~StepTimer()
{
    StepTimes().Add(step_, Now() - start_, ThreadCpuNow() - cpuStart_);
}

}  // namespace kv::capture
