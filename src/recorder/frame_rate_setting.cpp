/*
 * Checks the recorder_encoder_fps value before a recording and caps it, warning on the console
 * when it refuses or lowers it.
 */
#include "recorder/frame_rate_setting.h"

#include "capture/frame_timing.h"
#include "tier0/dbg.h"

namespace kv::recorder {

using kv::capture::kMaxFps;

bool FrameRateCanRecord(int requested)
{
    if (requested >= 0) return true;
    ConWarning("recorder_encoder_fps %d cannot be used: it takes 0 (frames timed by the wall clock) or 1 to %d!\n",
               requested, kMaxFps);
    return false;
}

std::int32_t RecordingFrameRate(int requested)
{
    // Every value from 0 up to kMaxFps passes unchanged, and 0 still means frames timed by the
    // wall clock.
    if (requested <= kMaxFps) return requested;
    ConWarning("[Recorder] WARNING: recorder_encoder_fps %d is above %d; recording at %d fps\n", requested, kMaxFps,
               kMaxFps);
    return kMaxFps;
}

}  // namespace kv::recorder
