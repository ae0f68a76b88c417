#pragma once
// Test builds only: FFmpeg calls of the capture that a test can watch or make fail, linked in with
// -Wl,--wrap (see tests/capture/CMakeLists.txt). Everything passes through unchanged by default.
#include <atomic>
#include <cstdint>
#include <limits>

#include "encoder_support/encoder_fixture.h"

namespace encoder_test {

struct FfmpegFaults {
    // avcodec_find_encoder(AV_CODEC_ID_AAC) finds nothing, as in an FFmpeg built without AAC.
    static inline std::atomic<bool> hideAacEncoder{false};
    // avcodec_send_frame on a video encoder fails with AVERROR(EIO), logging this error line.
    static inline std::atomic<bool> failVideoSend{false};
    static constexpr const char* kSendRefusal = "frame refused by the test";
    // av_interleaved_write_frame fails with AVERROR(EIO).
    static inline std::atomic<bool> failPacketWrite{false};
    // The result of the last avcodec_open2 of a video encoder.
    static inline std::atomic<int> lastVideoOpenResult{0};
    static inline std::atomic<int> videoOpenCalls{0};
    // The private options "qp" and "rc_mode" of the last video encoder, read just before it opened;
    // kNotRead when it has no such option.
    static constexpr std::int64_t kNotRead = std::numeric_limits<std::int64_t>::min();
    static inline std::atomic<std::int64_t> lastVideoQp{kNotRead};
    static inline std::atomic<std::int64_t> lastVideoRcMode{kNotRead};

    static void Reset()
    {
        hideAacEncoder = false;
        failVideoSend = false;
        failPacketWrite = false;
        lastVideoOpenResult = 0;
        videoOpenCalls = 0;
        lastVideoQp = kNotRead;
        lastVideoRcMode = kNotRead;
    }
};

// The capture's encoder fixture with every fault disarmed before and after each test.
class FaultInjectedEncoderTest : public CaptureEncoderTest {
protected:
    void SetUp() override
    {
        CaptureEncoderTest::SetUp();
        FfmpegFaults::Reset();
    }
    void TearDown() override
    {
        FfmpegFaults::Reset();
        CaptureEncoderTest::TearDown();
    }
};

}  // namespace encoder_test
