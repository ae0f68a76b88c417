#include "capture/encoder_feed.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "tier0/dbg.h"

namespace kv::capture {

bool EncoderFeed::Start(Work work)
{
    if (Running()) return true;
    work_ = std::move(work);
    finishing_ = false;
    try {
        thread_ = std::thread(&EncoderFeed::Run, this);
    } catch (const std::system_error&) {
        ConWarning("[Recorder] ERROR: cannot start the encoder thread\n");
        return false;
    }
    return true;
}

void EncoderFeed::Post(EncoderJob job)
{
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    posted_.notify_one();
}

bool EncoderFeed::SlotBusy(int slot) const
{
    return runningSlot_ == slot ||
        std::any_of(jobs_.begin(), jobs_.end(), [slot](const EncoderJob& job) { return job.slot == slot; });
}

void EncoderFeed::WaitForSlot(int slot)
{
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return !SlotBusy(slot); });
}

void EncoderFeed::WaitUntilIdle()
{
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return jobs_.empty() && !runningSlot_; });
}

void EncoderFeed::Finish()
{
    if (!Running()) return;
    {
        std::lock_guard lock(mutex_);
        finishing_ = true;
    }
    posted_.notify_one();
    thread_.join();
    work_ = nullptr;
}

void EncoderFeed::Run()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        posted_.wait(lock, [&] { return finishing_ || !jobs_.empty(); });
        if (jobs_.empty()) return;  // finishing, and every job has run
        EncoderJob job = std::move(jobs_.front());
        jobs_.pop_front();
        runningSlot_ = job.slot;
        lock.unlock();
        work_(job);
        job.frame.reset();  // back to the encoder's pool before the slot counts as free
        lock.lock();
        runningSlot_.reset();
        done_.notify_all();
    }
}

}  // namespace kv::capture
