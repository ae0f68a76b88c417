#pragma once
// The way of a captured frame from the present to the encoder: the frame waits here, owned, with its
// time and the converter's slot that holds its pixels, until the next present (or a swapchain
// re-creation, or the stop) hands it on to the encoder's thread, together with the sound taken at the
// presents. While no encoder thread runs (before a recording, or after its end), a job runs at once on the
// thread that hands it on.
//
// Threads and locks: everything but the encoder's thread runs on the thread that holds the capture lock,
// which guards the pending frame. The queue to the encoder's thread has the feed's own lock (EncoderFeed),
// held only to post or take a job and never while a job runs.
#include <cstdint>
#include <vector>

#include "capture/encoder_feed.h"

namespace kv::capture {

class FrameHandOver {
public:
    // `work` runs each job: on the encoder's thread while it runs, else at once.
    explicit FrameHandOver(EncoderFeed::Work work) : work_(std::move(work)) {}

    // Starts the encoder's thread; fails when it could not.
    CaptureStatus Start() { return feed_.Start(work_); }
    bool Running() const { return feed_.Running(); }

    // The frame now waiting for the encoder; `slot` is the converter's slot with its pixels (-1: none).
    // A frame still waiting goes on first.
    void Keep(Frame frame, std::int64_t pts, std::int64_t duration, int slot);
    bool HasPending() const { return pending_.frame != nullptr; }
    std::int64_t PendingPts() const { return pending_.pts; }
    // The waiting frame lasts until `end` (1/90000 s); nothing happens without one.
    void EndPendingAt(std::int64_t end);

    // The waiting frame, if any, on to the encoder.
    void SubmitPending();
    // Sound taken at a present, on to the encoder after the frames handed on before it.
    void SubmitSound(std::vector<std::int16_t> sound);
    // Returns once the converter's `slot` is free to be filled again.
    void WaitForSlot(int slot) { feed_.WaitForSlot(slot); }
    // The waiting frame handed on, then returns once every job handed on so far has run.
    void Drain();
    // Returns once every job handed on so far has run; the encoders are the caller's until the next job.
    void WaitUntilIdle() { feed_.WaitUntilIdle(); }
    // Runs every job handed on so far, then ends the encoder's thread.
    void Finish() { feed_.Finish(); }
    SlotWaitStats WaitStats() { return feed_.WaitStats(); }

private:
    void Run(EncoderJob job);

    EncoderFeed::Work work_;
    EncoderJob pending_;
    EncoderFeed feed_;
};

}  // namespace kv::capture
