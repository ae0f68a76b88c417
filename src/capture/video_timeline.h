#pragma once
// Where the video track of the MP4 ends. The muxer takes the track's presentation end (its edit list)
// from the latest end (pts + duration) of any packet, but the length of its media (the sample durations
// a reader adds up, and the media duration in the header) from the dts of the last packet written plus
// that packet's own duration. With B-frames, packets leave the encoder in decode order: the last one
// written is not the frame shown last, and its own duration leaves the media shorter than the
// presentation by as much as the last frame shown was stretched. A reader that takes the shorter of the
// two (FFmpeg's demuxer does) then ends the video early. So the last packet is held back until the
// stream ends, and is given the duration that makes the media as long as the presentation.
#include <cstdint>
#include <limits>

namespace kv::capture {

class VideoTimeline {
public:
    // A packet on its way to the file; times in the stream's time base.
    void Add(std::int64_t pts, std::int64_t dts, std::int64_t duration);
    // The presentation lasts at least until `end`, even when no frame's own duration reaches it: the
    // frame shown last then lasts until `end`.
    void EndAtLeast(std::int64_t end);
    // The duration to write for the stream's last packet (which was added like every other). Never less
    // than its own, and never so long that the presentation would pass its end.
    std::int64_t LastPacketDuration(std::int64_t pts, std::int64_t dts, std::int64_t duration) const;

private:
    static constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::min();
    std::int64_t firstPts_ = std::numeric_limits<std::int64_t>::max();
    std::int64_t firstDts_ = std::numeric_limits<std::int64_t>::max();
    std::int64_t framesEnd_ = kNone;  // latest pts + duration of the packets added
    std::int64_t requiredEnd_ = kNone;
};

// At the wall clock a frame is stamped when it is presented and the sound when it is mixed. A last frame
// presented later after its sound than the first was (a busy machine, a queued renderer) starts at or
// after the sound's end, and no duration of its own can end the video with the sound. The number of
// silent samples at `sampleRate` that carry a sound of `soundSamples` to just past `framePts` (1/90000
// s), so that the frame can end where the sound does; 0 when the sound already reaches past it.
std::int64_t SilenceToReach(std::int64_t soundSamples, std::int64_t framePts, int sampleRate);

}  // namespace kv::capture
