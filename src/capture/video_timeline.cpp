#include "capture/video_timeline.h"

#include <algorithm>

namespace kv::capture {

void VideoTimeline::Add(std::int64_t pts, std::int64_t dts, std::int64_t duration)
{
    firstPts_ = std::min(firstPts_, pts);
    firstDts_ = std::min(firstDts_, dts);
    framesEnd_ = std::max(framesEnd_, pts + duration);
}

void VideoTimeline::EndAtLeast(std::int64_t end)
{
    requiredEnd_ = std::max(requiredEnd_, end);
}

std::int64_t VideoTimeline::LastPacketDuration(std::int64_t pts, std::int64_t dts, std::int64_t duration) const
{
    const std::int64_t end = std::max(framesEnd_, requiredEnd_);
    const std::int64_t untilEnd = end - pts;
    // No frame reaches the required end: this packet's duration is the only one left to carry the
    // presentation there.
    if (framesEnd_ < end) return untilEnd;
    // The media runs from the first dts; the presentation from the first pts. Equal lengths, as an
    // encoder's own packets give them at a fixed rate, where this changes nothing.
    const std::int64_t mediaAsLongAsPresentation = (end - firstPts_) - (dts - firstDts_);
    return std::max(duration, std::min(mediaAsLongAsPresentation, untilEnd));
}

std::int64_t SilenceToReach(std::int64_t soundSamples, std::int64_t framePts, int sampleRate)
{
    // The fewest samples whose length, rounded to the video clock, passes the frame's start.
    constexpr std::int64_t kVideoClock = 90000;
    const std::int64_t needed = ((framePts + 1) * sampleRate + kVideoClock - 1) / kVideoClock;
    return std::max<std::int64_t>(0, needed - soundSamples);
}

}  // namespace kv::capture
