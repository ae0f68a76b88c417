#include "capture/step_times.h"

#include <chrono>

namespace kv::capture {
namespace {

std::int64_t Now()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

CaptureStepTimes& StepTimes()
{
    static CaptureStepTimes times;
    return times;
}

StepTimer::StepTimer(CaptureStep step) : step_(step), start_(Now()) {}

StepTimer::~StepTimer()
{
    StepTimes().Add(step_, Now() - start_);
}

}  // namespace kv::capture
