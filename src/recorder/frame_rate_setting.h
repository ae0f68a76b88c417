#pragma once
// recorder_encoder_fps as a recording takes it. 0 stamps the frames by the wall clock; 1 to kMaxFps is
// the fixed rate at which the engine runs (host_framerate), the video is stamped and the sound is
// mixed, all three the same, so that the recording lasts the game time it shows.
#include <cstdint>

namespace kv::recorder {

// Whether a recording can be made at `requested` frames per second: not at a negative rate, which
// would be neither a fixed rate nor the wall clock's. False after a console warning naming the range.
bool FrameRateCanRecord(int requested);

// The rate a recording set to `requested` (which FrameRateCanRecord accepts) is made at: `requested`,
// or kMaxFps above it, said in a console warning.
std::int32_t RecordingFrameRate(int requested);

}  // namespace kv::recorder
