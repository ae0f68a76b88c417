#pragma once
// Where a captured present spends the present thread's time, summed over frames: what the plugin does
// itself (record and submit, readback copy, upload hand-over) apart from what it waits for (the driver's
// execution of the conversion and of the upload) and the encoder. Always on: two clock readings a step.
#include <array>
#include <atomic>
#include <cstdint>

namespace kv::capture {

enum class CaptureStep {
    RecordAndSubmit,  // plane views, descriptor writes, recording and submitting the conversion
    QueueSubmit,  // of that, the driver's vkQueueSubmit (a software driver runs the work inside it)
    ConversionWait,  // the CPU waiting for a conversion's fence: driver execution
    ReadbackCopy,  // the converted pixels copied out of the readback buffer
    Upload,  // FFmpeg's upload into an encoder frame (a software driver runs the copy inside it)
    UploadWait,  // the CPU waiting for an upload: driver execution
    DriverPresent,  // the driver's own present of a captured frame, which waits for the conversion to run
    HandOver,  // the whole hand-over of the pending frame to the encoder, the encode included
    Count,
};

class CaptureStepTimes {
public:
    void Add(CaptureStep step, std::int64_t nanoseconds)
    {
        totals_[static_cast<std::size_t>(step)].fetch_add(nanoseconds, std::memory_order_relaxed);
    }
    std::int64_t Total(CaptureStep step) const
    {
        return totals_[static_cast<std::size_t>(step)].load(std::memory_order_relaxed);
    }
    void Reset()
    {
        for (auto& total : totals_) total.store(0, std::memory_order_relaxed);
    }

private:
    std::array<std::atomic<std::int64_t>, static_cast<std::size_t>(CaptureStep::Count)> totals_{};
};

// The process's one capture.
CaptureStepTimes& StepTimes();

// Adds the time from its construction to its destruction to one step.
class StepTimer {
public:
    explicit StepTimer(CaptureStep step);
    ~StepTimer();
    StepTimer(const StepTimer&) = delete;
    StepTimer& operator=(const StepTimer&) = delete;

private:
    CaptureStep step_;
    std::int64_t start_;
};

}  // namespace kv::capture
