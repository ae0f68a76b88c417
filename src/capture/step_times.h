#pragma once
// Where a captured frame's time goes, summed over frames. On the present thread: what the plugin does
// itself (record and submit, posting the frame to the encoder's thread), what the driver does in its
// submit and present, and the wait for a free conversion slot. On the encoder's thread: the wait for the
// conversion, the readback copy, the upload and its wait, and the encode. Always on: two clock readings a
// step, each of the wall clock and of the thread's CPU clock (what the thread itself computed, without
// the time it waited or was preempted on a busy machine).
#include <array>
#include <atomic>
#include <cstdint>

namespace kv::capture {

enum class CaptureStep {
    RecordAndSubmit,  // present thread: plane views, descriptor writes, recording and submitting the conversion
    QueueSubmit,  // of that, the driver's vkQueueSubmit (a software driver runs the work inside it)
    SlotWait,  // present thread: waiting for the encoder's thread to free a conversion slot
    HandOver,  // present thread: handing the pending frame on (to the encoder's thread, or encoding it there)
    DriverPresent,  // present thread: the driver's own present of a captured frame
    ConversionWait,  // waiting for a conversion's fence: driver execution
    ReadbackCopy,  // the converted pixels copied out of the readback buffer
    Upload,  // FFmpeg's upload into an encoder frame (a software driver runs the copy inside it)
    UploadWait,  // waiting for an upload: driver execution
    Encode,  // a frame's whole way into the encoder: the four steps above, the encode and the packet writes
    Count,
};

class CaptureStepTimes {
public:
    void Add(CaptureStep step, std::int64_t wallNanoseconds, std::int64_t cpuNanoseconds)
    {
        wall_[static_cast<std::size_t>(step)].fetch_add(wallNanoseconds, std::memory_order_relaxed);
        cpu_[static_cast<std::size_t>(step)].fetch_add(cpuNanoseconds, std::memory_order_relaxed);
    }
    std::int64_t Total(CaptureStep step) const
    {
        return wall_[static_cast<std::size_t>(step)].load(std::memory_order_relaxed);
    }
    std::int64_t CpuTotal(CaptureStep step) const
    {
        return cpu_[static_cast<std::size_t>(step)].load(std::memory_order_relaxed);
    }
    void Reset()
    {
        for (auto& total : wall_) total.store(0, std::memory_order_relaxed);
        for (auto& total : cpu_) total.store(0, std::memory_order_relaxed);
    }

private:
    using Totals = std::array<std::atomic<std::int64_t>, static_cast<std::size_t>(CaptureStep::Count)>;
    Totals wall_{};
    Totals cpu_{};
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
    std::int64_t cpuStart_;
};

}  // namespace kv::capture
