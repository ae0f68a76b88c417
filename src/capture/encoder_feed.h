#pragma once
// The thread that hands converted frames and the engine's sound to the encoders during a recording, so
// that the present thread only records and submits. A job is one frame whose conversion the present
// thread has submitted (this thread waits for it on the GPU, copies its pixels out of the conversion's
// slot, uploads them into the encoder frame and encodes it), or sound taken at a present. Jobs run one at
// a time, in the order they were posted. Its lock guards the queue, the slot of the job running, the
// finishing flag and the wait statistics, and is never held while a job runs.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "capture/capture_status.h"
#include "capture/nv12_converter.h"

namespace kv::capture {

// The present thread's waits for a free slot since the feed started: only waits that blocked count.
struct SlotWaitStats {
    std::int64_t waits = 0;
    std::int64_t longestNs = 0;
    std::int64_t totalNs = 0;
};

struct EncoderJob {
    std::vector<std::int16_t> sound;  // sound taken at a present, encoded before the frame; may be empty
    Frame frame;  // the encoder frame the pixels go into; null for a job of sound only
    std::int64_t pts = 0;  // 1/90000 s
    std::int64_t duration = 0;  // 1/90000 s
    int slot = -1;  // the converter's slot holding the pixels; -1 = a frame the converter did not fill
};

class EncoderFeed {
public:
    using Work = std::function<void(EncoderJob&)>;

    EncoderFeed() = default;
    ~EncoderFeed() { Finish(); }
    EncoderFeed(const EncoderFeed&) = delete;
    EncoderFeed& operator=(const EncoderFeed&) = delete;

    // Starts the thread, which runs `work` for every job posted until Finish. Fails when it could not.
    CaptureStatus Start(Work work);
    bool Running() const { return thread_.joinable(); }
    void Post(EncoderJob job);
    // Returns once no job of this slot is waiting or running, so the slot may be filled again.
    void WaitForSlot(int slot);
    // Returns once every job posted so far has run.
    void WaitUntilIdle();
    SlotWaitStats WaitStats();
    // Runs every job posted so far, then ends the thread.
    void Finish();

private:
    void Run();
    bool SlotBusy(int slot) const;

    Work work_;
    std::mutex mutex_;
    std::condition_variable posted_;
    std::condition_variable done_;
    std::deque<EncoderJob> jobs_;
    std::optional<int> runningSlot_;  // the slot of the job running now
    bool finishing_ = false;
    SlotWaitStats waitStats_;
    std::thread thread_;
};

}  // namespace kv::capture
