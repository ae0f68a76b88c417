/*
 * Runs posted jobs one at a time on a single thread, first in first out, from a deque guarded by
 * one mutex. Post wakes the thread through posted_. The thread records the job's slot in
 * runningSlot_, runs the work without the lock, then clears the slot and signals done_, which
 * WaitForSlot and WaitUntilIdle sleep on. Finish sets finishing_ and joins the thread once the
 * queue has drained.
 */
#include "capture/encoder_feed.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <utility>

#include "plugin/entry_guard.h"

namespace kv::capture {

CaptureStatus EncoderFeed::Start(Work work)
{
    // Starting a running feed keeps the first thread and its work; the new work is dropped.
    if (Running()) return {};
    work_ = std::move(work);
    // Reset before the thread exists, so a feed that finished earlier can start again without
    // ending at once.
    finishing_ = false;
    waitStats_ = {};
    try {
        thread_ = std::thread(&EncoderFeed::Run, this);
    } catch (const std::system_error&) {
        return CaptureStatus::Failed("[Recorder] ERROR: cannot start the encoder thread\n");
    }
    return {};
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
    // Both callers hold mutex_ when they call this.
    return runningSlot_ == slot ||
        std::any_of(jobs_.begin(), jobs_.end(), [slot](const EncoderJob& job) { return job.slot == slot; });
}

void EncoderFeed::WaitForSlot(int slot)
{
    std::unique_lock lock(mutex_);
    if (!SlotBusy(slot)) return;
    const auto start = std::chrono::steady_clock::now();
    done_.wait(lock, [&] { return !SlotBusy(slot); });
    const std::int64_t waited =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
    ++waitStats_.waits;
    waitStats_.totalNs += waited;
    waitStats_.longestNs = std::max(waitStats_.longestNs, waited);
}

SlotWaitStats EncoderFeed::WaitStats()
{
    std::lock_guard lock(mutex_);
    return waitStats_;
}

void EncoderFeed::WaitUntilIdle()
{
    std::unique_lock lock(mutex_);
    // runningSlot_ is empty only between jobs, so this cannot return while a job already taken off
    // the queue is still running.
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
        // With finishing_ set and jobs left, the loop keeps running them and returns only when the
        // deque is empty.
        if (jobs_.empty()) return;  // finishing, and every job has run
        EncoderJob job = std::move(jobs_.front());
        jobs_.pop_front();
        runningSlot_ = job.slot;
        lock.unlock();
        // Nothing may leave the thread's function, or the game ends: a job that threw is lost as a job
        // the encoder rejects is.
        kv::plugin::RunGuarded("the encoder", [&] { work_(job); });
        job.frame.reset();  // back to the encoder's pool before the slot counts as free
        lock.lock();
        runningSlot_.reset();
        done_.notify_all();
    }
}

}  // namespace kv::capture
