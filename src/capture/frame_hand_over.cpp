/*
 * Holds back one captured frame until the next one is kept, so its duration can still be set from
 * the next timestamp, and sends every job either to the feed's queue or straight to work_.
 */
#include "capture/frame_hand_over.h"

#include <utility>

namespace kv::capture {

void FrameHandOver::Keep(Frame frame, std::int64_t pts, std::int64_t duration, int slot)
{
    // The earlier frame goes on first, so jobs reach the encoder in present order.
    SubmitPending();
    pending_ = EncoderJob{{}, std::move(frame), pts, duration, slot};
}

void FrameHandOver::EndPendingAt(std::int64_t end)
{
    // Example: pts 3000 and end 4500 give a duration of 1500 ticks.
    if (pending_.frame) pending_.duration = end - pending_.pts;
}

void FrameHandOver::SubmitPending()
{
    if (!pending_.frame) return;
    // std::exchange leaves pending_ empty, so a second call submits nothing.
    Run(std::exchange(pending_, EncoderJob{}));
}

void FrameHandOver::SubmitSound(std::vector<std::int16_t> sound)
{
    if (sound.empty()) return;
    EncoderJob job;
    job.sound = std::move(sound);
    Run(std::move(job));
}

void FrameHandOver::Drain()
{
    SubmitPending();
    feed_.WaitUntilIdle();
}

void FrameHandOver::Run(EncoderJob job)
{
    if (feed_.Running())
        feed_.Post(std::move(job));
    else
        work_(job);
}

}  // namespace kv::capture
