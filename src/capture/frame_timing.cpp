/*
 * Plain arithmetic for 90 kHz recording timestamps, the frame rate clamp, the monotonic clock and
 * the output-name rule.
 */
#include "capture/frame_timing.h"

#include <chrono>
#include <string_view>

namespace kv::capture {

std::int32_t ClampFps(int fps)
{
    if (fps > kMaxFps) return kMaxFps;
    if (fps < 1) return 0;
    return fps;
}

std::int64_t FixedRatePts(std::int32_t fps, std::int64_t frameIndex)
{
    // Divides before multiplying, so fps must be at least 1. At 7 fps the step is 90000 / 7 =
    // 12857, so frame 7 lands at 89999, not 90000.
    return static_cast<std::int64_t>(kVideoClockRate / fps) * frameIndex;
}

std::int64_t FrameDuration(std::int32_t fps)
{
    return fps > 0 ? kVideoClockRate / fps : kWallClockFrameDuration;
}

std::int64_t WallClockPts(std::int64_t nowNs, std::int64_t firstFrameNs, std::int64_t lastPts)
{
    // Dropping to microseconds before the multiply keeps the product inside int64 far longer.
    // Nanoseconds times 90000 would pass it after about 28 hours. Example: 16,700,000 ns gives
    // 16700 µs and then 1503 ticks.
    const std::int64_t microseconds = (nowNs - firstFrameNs) / 1000;
    const std::int64_t ticks = microseconds * kVideoClockRate / 1000000;
    // Example: a second frame that also truncates to tick 1503, with lastPts 1503, gets 1504.
    return ticks > lastPts ? ticks : lastPts + 1;
}

std::int64_t MonotonicNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string EnsureExtension(const char* name, const char* extension)
{
    const std::string_view nameText = name ? name : "";
    const std::string_view extensionText = extension ? extension : "";
    std::string result(nameText);
    // In these three cases the name comes back as a copy, unchanged.
    if (nameText.empty() || extensionText.empty() || nameText.ends_with(extensionText)) return result;
    return result.append(extensionText);
}

}  // namespace kv::capture
