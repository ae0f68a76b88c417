#pragma once
// How many frames the video encoder may keep in flight, from the environment variable
// "CAPTURE_ASYNC_DEPTH". Deeper queues let the GPU encoder overlap more frames at the cost of memory;
// the frames pool grows with it.
#include <cstdint>

namespace kv::capture {

inline constexpr int kDefaultAsyncDepth = 6;
inline constexpr int kMinAsyncDepth = 1;
inline constexpr int kMaxAsyncDepth = 32;
// Frames the capture holds beyond the encoder's own: the pending frame, the one being converted, and
// slack for the encoder's reference and reordering queues.
inline constexpr int kFramePoolReserve = 6;

// The depth for the variable's text, null when it is unset: read as atoi does (leading white space,
// one sign, digits up to the first other character, none gives 0), then limited to 1..32.
int ParseAsyncDepth(const char* text);

// ParseAsyncDepth of the process environment's "CAPTURE_ASYNC_DEPTH".
int ReadAsyncDepth();

inline int FramePoolSize(int asyncDepth)
{
    return asyncDepth + kFramePoolReserve;
}

}  // namespace kv::capture
