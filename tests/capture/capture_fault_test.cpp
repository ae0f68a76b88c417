// The frame path when a frame cannot be had or its conversion cannot be submitted, and the capture
// object under threads: the calls that fail are rerouted at link time (-Wl,--wrap, see CMakeLists.txt)
// and pass through unchanged unless a test arms them.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "capture_support/capture_on_renderer.h"
#include "capture_support/clock_paced_sound.h"
#include "capture_support/test_clock.h"
#include "encoder_support/encoder_fixture.h"
#include "encoder_support/mp4_inspection.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/hwcontext.h>

int __real_av_hwframe_get_buffer(AVBufferRef* framesContext, AVFrame* frame, int flags);
VKAPI_ATTR VkResult VKAPI_CALL __real_vkQueueSubmit(VkQueue queue, std::uint32_t count, const VkSubmitInfo* submits,
                                                    VkFence fence);
}

namespace {

// Encoder frames to refuse, as a hardware pool with no free frame does.
std::atomic<int> g_framesToRefuse{0};
// Refuse the next queue submission, as a driver out of memory does.
std::atomic<bool> g_refuseNextSubmit{false};

}  // namespace

extern "C" int __wrap_av_hwframe_get_buffer(AVBufferRef* framesContext, AVFrame* frame, int flags)
{
    for (int left = g_framesToRefuse.load(); left > 0;) {
        if (g_framesToRefuse.compare_exchange_weak(left, left - 1)) return AVERROR(ENOMEM);
    }
    return __real_av_hwframe_get_buffer(framesContext, frame, flags);
}

extern "C" VKAPI_ATTR VkResult VKAPI_CALL __wrap_vkQueueSubmit(VkQueue queue, std::uint32_t count,
                                                               const VkSubmitInfo* submits, VkFence fence)
{
    if (g_refuseNextSubmit.exchange(false)) return VK_ERROR_OUT_OF_DEVICE_MEMORY;
    return __real_vkQueueSubmit(queue, count, submits, fence);
}

namespace {

class CaptureFaults : public capture_test::RecordingOnRenderer {
protected:
    void SetUp() override
    {
        g_framesToRefuse = 0;
        g_refuseNextSubmit = false;
        RecordingOnRenderer::SetUp();
    }
};

TEST_F(CaptureFaults, DroppedFramesLeaveNoGapInTheTimestamps)
{
    ASSERT_TRUE(capture.Start(OutputPath("dropped").c_str(), 60, "h264_vulkan", 18));
    Present(4);  // the skipped first present, then frames 0, 1, 2
    g_framesToRefuse = 2;
    Present(2);  // no frame free in the pool: both dropped
    Present(3);
    EXPECT_EQ(capture.GetFrameCount(), 6);
    capture.Stop();

    EXPECT_EQ(callbackIndices, (std::vector<std::int64_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(callbackPts, (std::vector<std::int64_t>{0, 1500, 3000, 4500, 6000, 7500}));
    const auto streams = encoder_test::ReadStreams(OutputPath("dropped.mp4"));
    ASSERT_FALSE(streams.empty());
    EXPECT_EQ(streams[0].pts.size(), 6u);
    EXPECT_TRUE(console.Warnings().empty()) << "a dropped frame is not reported";
}

// By the wall clock the video lasts until the sound ends, also when the last present's frame could not
// be had: the frame shown before it then lasts until the sound's end. The sound runs well ahead at that
// present, so that the frame before it, as it went to the encoder, would end far too early.
TEST_F(CaptureFaults, AtTheWallClockADroppedLastFrameStillEndsWithTheSound)
{
    constexpr std::int64_t kFrameNs = 16'666'667;
    capture_test::TestClock clock;  // moved by a frame before each present, so timing is the test's own
    capture_test::ClockPacedSound sound(capture);
    renderer->SetFrameHook([&](std::uint64_t) {
        clock.Advance(kFrameNs);
        sound.Push();
    });
    ASSERT_TRUE(capture.Start(OutputPath("lastdropped").c_str(), 0, "h264_vulkan", 18));
    Present(6);  // the skipped first present, then frames 0 to 4
    renderer->SetFrameHook([&](std::uint64_t) {
        clock.Advance(kFrameNs);
        sound.Push(8000);
    });
    g_framesToRefuse = 1;
    Present(1);
    renderer->SetFrameHook(nullptr);
    capture.Stop();

    EXPECT_EQ(callbackIndices.size(), 5u) << "the last present's frame is dropped";
    const encoder_test::TrackLengths lengths = encoder_test::ReadTrackLengths(OutputPath("lastdropped.mp4"));
    EXPECT_GT(lengths.sound, 0);
    EXPECT_NEAR(lengths.video, lengths.sound, 1);
}

TEST_F(CaptureFaults, AFailedConversionSubmitEndsTheRecordingAndThePresentGoesOn)
{
    ASSERT_TRUE(capture.Start(OutputPath("failed").c_str(), 60, "h264_vulkan", 18));
    Present(4);
    // The renderer's own submission of the next frame comes before its frame hook; the next one after
    // it is the conversion inside the present.
    renderer->SetFrameHook([](std::uint64_t) { g_refuseNextSubmit = true; });
    Present(1);
    renderer->SetFrameHook(nullptr);
    EXPECT_EQ(renderer->Stats().lastPresentResult, VK_SUCCESS) << "the present keeps the game's own semaphores";
    EXPECT_FALSE(internals.recording.load());
    EXPECT_EQ(capture.GetFrameCount(), 0);
    const std::vector<std::string> warnings = console.Warnings();
    ASSERT_FALSE(warnings.empty());
    EXPECT_EQ(warnings.back(), "[Recorder] ERROR: Capture failed, stopping recording\n");

    // Later presents pass through, the stop finds nothing open, and the file holds the frames before.
    Present(3);
    capture.Stop();
    EXPECT_TRUE(encoder_test::ProbeFile(OutputPath("failed.mp4")).opened);
    const auto streams = encoder_test::ReadStreams(OutputPath("failed.mp4"));
    ASSERT_FALSE(streams.empty());
    EXPECT_EQ(streams[0].pts.size(), 3u);

    // The next recording builds its converter anew.
    ASSERT_TRUE(capture.Start(OutputPath("after").c_str(), 60, "h264_vulkan", 18));
    Present(3);
    capture.Stop();
    EXPECT_EQ(encoder_test::ReadStreams(OutputPath("after.mp4")).at(0).pts.size(), 2u);
}

// Threads meet here: the game presents from its thread and mixes sound on another while the main
// thread starts and stops recordings.
TEST_F(CaptureFaults, RecordingsStartAndStopWhileTheGamePresentsAndMixes)
{
    std::atomic<bool> mixing{true};
    std::thread mixer([&] {
        const std::vector<std::int16_t> tone = encoder_test::Tone(441);
        while (mixing) {
            capture.PushAudio(tone.data(), 441);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    // Each recording is stopped as soon as the present thread has handed over its fourth frame.
    constexpr std::int64_t kFramesPerRecording = 4;
    std::mutex framesMutex;
    std::condition_variable framesChanged;
    std::int64_t framesRecorded = 0;
    capture.SetFrameCallback([&](std::int64_t index, std::int64_t) {
        {
            std::lock_guard lock(framesMutex);
            framesRecorded = index + 1;
        }
        framesChanged.notify_all();
    });
    renderer->PresentFrames(100000);
    constexpr int kRecordings = 3;
    for (int i = 0; i < kRecordings; ++i) {
        {
            std::lock_guard lock(framesMutex);
            framesRecorded = 0;
        }
        ASSERT_TRUE(capture.Start(OutputPath("threads" + std::to_string(i)).c_str(), 60, "h264_vulkan", 18));
        {
            std::unique_lock lock(framesMutex);
            framesChanged.wait(lock, [&] { return framesRecorded >= kFramesPerRecording; });
        }
        capture.Stop();
    }
    renderer->DropQueuedFrames();
    renderer->WaitForFrames();
    mixing = false;
    mixer.join();

    for (int i = 0; i < kRecordings; ++i) {
        const std::string path = OutputPath("threads" + std::to_string(i) + ".mp4");
        EXPECT_TRUE(encoder_test::ProbeFile(path).opened) << path;
        const auto streams = encoder_test::ReadStreams(path);
        ASSERT_FALSE(streams.empty()) << path;
        EXPECT_GE(streams[0].pts.size(), static_cast<std::size_t>(kFramesPerRecording)) << path;
    }
}

}  // namespace
