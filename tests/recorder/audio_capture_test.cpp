// The sound capture's rules against a stand-in engine: the engine's routines are plain functions
// reached through the hooks' trampolines, and the engine's callers call the detours' thunks, as they
// would reach them through the patched first bytes. The sink is a real capture object, whose
// PushAudio buffers what arrives.
#include "recorder/audio_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include "capture/vulkan_capture.h"
#include "capture_support/capture_test_access.h"
#include "recorder/audio_pacing.h"

using namespace kv::recorder;

namespace {

constexpr int kEngineBufferPairs = 1020;

// The engine's mixer: a counter, a paint buffer of exactly its size on the heap (so that reading past
// it is caught), and the three routines' own code.
struct StandInEngine {
    static inline std::int32_t counter = 0;
    static inline std::unique_ptr<PaintSample[]> buffer;
    static inline PaintSample* bufferVariable = nullptr;
    static inline std::int32_t deviceSamples = 0;  // what reached the sound device
    static inline std::uint8_t engineFlag = 0;  // the flag the engine's own update paints with
    static inline std::vector<std::uint8_t> paintFlags;  // every paint that ran the engine's code

    static void Reset(std::int32_t start)
    {
        counter = start;
        buffer = std::make_unique<PaintSample[]>(kEngineBufferPairs);
        bufferVariable = buffer.get();
        deviceSamples = 0;
        engineFlag = 0;
        paintFlags.clear();
    }

    // What the engine paints at a sample time, within 16 bits so that volume 1 keeps it exact.
    static std::int32_t Tone(std::int32_t sampleTime) { return sampleTime % 16384; }

    // The engine's update paints a little ahead of the device, through its (patched) paint routine.
    static std::uint8_t GAME_CALL Update(void*, float)
    {
        PaintThunk((counter + 64) & ~3, engineFlag);
        return 1;
    }

    // One buffer's worth at a time from the buffer's first entry, each handed on through the (patched)
    // transfer routine before the counter moves past it.
    static void GAME_CALL Paint(std::int32_t end, std::uint8_t flag)
    {
        paintFlags.push_back(flag);
        while (counter < end) {
            const std::int32_t worthEnd = std::min(end, counter + kEngineBufferPairs);
            for (std::int32_t t = counter; t < worthEnd; ++t) bufferVariable[t - counter] = {Tone(t), -Tone(t)};
            TransferThunk(nullptr, worthEnd);
            counter = worthEnd;
        }
    }

    static void GAME_CALL Transfer(void*, std::int32_t end) { deviceSamples += end - counter; }
};

class AudioCaptureTest : public testing::Test {
protected:
    void SetUp() override
    {
        StandInEngine::Reset(0);
        // A null target installs nothing but the binding's globals, which is all the thunks need.
        InstallHook<SoundUpdateDetour>(audio.soundUpdateHook, nullptr, &AudioCapture::OnSoundUpdate, &audio);
        InstallHook<PaintDetour>(audio.paintHook, nullptr, &AudioCapture::OnPaint, &audio);
        InstallHook<TransferDetour>(audio.transferHook, nullptr, &AudioCapture::OnTransfer, &audio);
        audio.soundUpdateHook.trampoline = reinterpret_cast<void*>(&StandInEngine::Update);
        audio.paintHook.trampoline = reinterpret_cast<void*>(&StandInEngine::Paint);
        audio.transferHook.trampoline = reinterpret_cast<void*>(&StandInEngine::Transfer);
        audio.paintedTimeFound = &StandInEngine::counter;
        audio.paintBufferVar = &StandInEngine::bufferVariable;
        sinkInternals.sound.Enable();
    }

    // One engine frame's sound update; returns the stereo samples it handed over.
    std::vector<std::int16_t> Frame()
    {
        const std::size_t before = Received().size();
        SoundUpdateThunk(nullptr, 1.0f / 60.0f);
        const std::vector<std::int16_t>& all = Received();
        return std::vector<std::int16_t>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    }

    std::vector<int> FrameCounts(int frames)
    {
        std::vector<int> counts;
        for (int i = 0; i < frames; ++i) counts.push_back(static_cast<int>(Frame().size() / 2));
        return counts;
    }

    AudioCapture audio;
    // Everything the sink was handed so far.
    const std::vector<std::int16_t>& Received()
    {
        const std::vector<std::int16_t> more = sinkInternals.sound.TakeIntake();
        received.insert(received.end(), more.begin(), more.end());
        return received;
    }

    kv::capture::VulkanCapture sink;
    kv::capture::CaptureTestAccess sinkInternals{sink};
    std::vector<std::int16_t> received;
};

TEST(ScaleSample, TruncatesTowardZeroAndSaturatesTo16Bits)
{
    struct Case {
        std::int32_t sample;
        float volume;
        std::int16_t expected;
    };
    const Case cases[] = {
        {400, 0.25f, 100},
        {-3, 0.25f, 0},
        {-7, 0.25f, -1},
        {32767, 1.0f, 32767},
        {-32768, 1.0f, -32768},
        {40000, 1.0f, 32767},
        {-40000, 1.0f, -32768},
        {20000, 2.0f, 32767},
        {-20000, 2.0f, -32768},
        {std::numeric_limits<std::int32_t>::max(), 1.0f, 32767},
        {std::numeric_limits<std::int32_t>::min(), 1.0f, -32768},
        {1000, std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(ScaleSample(c.sample, c.volume), c.expected) << c.sample << " x " << c.volume;
}

TEST(SamplesForFrame, SinglePrecisionAddsOneSampleEvery16384FramesAt60Fps)
{
    float fraction = 0.0f;
    EXPECT_EQ(kv::recorder::SamplesForFrame(60, 0, fraction), 735);
    EXPECT_GT(fraction, 0.0f);  // 735.000061
    std::int64_t total = 735;
    for (int frame = 1; frame < 16384; ++frame) total += kv::recorder::SamplesForFrame(60, 0, fraction);
    EXPECT_EQ(total, 735 * 16384 + 1);
}

TEST(SamplesForFrame, FollowsTheRateTheVideoIsStampedAt)
{
    float fraction = 0.0f;
    // Above the capture's maximum the video frames are 1/1000 s apart, and so is the sound.
    EXPECT_EQ(kv::recorder::SamplesForFrame(5000, 0, fraction), 44);
    EXPECT_NEAR(fraction, 0.1f, 1e-4f);

    // At 0 (or below) the video follows the wall clock, and the sound the time since the last frame.
    fraction = 0.0f;
    EXPECT_EQ(kv::recorder::SamplesForFrame(0, 20'000'000, fraction), 882);
    EXPECT_EQ(kv::recorder::SamplesForFrame(0, 10'000, fraction), 0);  // 0.441, carried
    EXPECT_EQ(kv::recorder::SamplesForFrame(0, 20'000, fraction), 1);
    fraction = 0.0f;
    EXPECT_EQ(kv::recorder::SamplesForFrame(-1, 2'000'000'000, fraction), 88200);
    EXPECT_EQ(kv::recorder::SamplesForFrame(0, -5, fraction), 0);
    // A stall of an hour counts as ten seconds, far inside 32 bits.
    EXPECT_EQ(kv::recorder::SamplesForFrame(0, 3'600'000'000'000, fraction), 441000);
}

TEST_F(AudioCaptureTest, At60FpsFramesHandOverTheFourFrameCycleAndRestartItAtEveryStart)
{
    audio.Start(60, 1.0f, &sink);
    EXPECT_EQ(FrameCounts(8), (std::vector<int>{732, 736, 736, 736, 732, 736, 736, 736}));
    audio.Stop();
    audio.Start(60, 1.0f, &sink);
    EXPECT_EQ(FrameCounts(4), (std::vector<int>{732, 736, 736, 736}));
}

TEST_F(AudioCaptureTest, EveryFrameEndsOnAMultipleOf4AndTheSoundRunsOnUnbroken)
{
    // 1 fps paints 44100 samples a frame, many times what the engine's buffer holds.
    for (const int fps : {1, 25, 30, 144, 1000}) {
        SCOPED_TRACE(fps);
        StandInEngine::Reset(0);
        Received();
        received.clear();
        audio.Start(fps, 0.5f, &sink);
        const int frames = std::min(fps, 40);
        std::int64_t total = 0;
        for (const int count : FrameCounts(frames)) {
            EXPECT_EQ(count % 4, 0);
            total += count;
        }
        EXPECT_LE(std::abs(total - std::int64_t{frames} * 44100 / fps), 3);
        if (fps == 25) {
            EXPECT_EQ(total, 25 * 1764);
        }

        ASSERT_EQ(Received().size(), static_cast<std::size_t>(total) * 2);
        for (std::int32_t t = 0; t < total; ++t) {
            const std::int16_t expected = ScaleSample(StandInEngine::Tone(t), 0.5f);
            ASSERT_EQ(received[2 * t], expected) << "sample " << t;
            ASSERT_EQ(received[2 * t + 1], -expected) << "sample " << t;
        }
        audio.Stop();
    }
}

TEST_F(AudioCaptureTest, AMisalignedCounterMakesTheFirstFrameShortThenCountsAreMultiplesOf4)
{
    StandInEngine::Reset(1002);
    audio.Start(60, 1.0f, &sink);
    EXPECT_EQ(FrameCounts(4), (std::vector<int>{734, 736, 732, 736}));
    EXPECT_EQ(StandInEngine::counter % 4, 0);
}

TEST_F(AudioCaptureTest, WhileRecordingTheEnginesOwnMixingAndOutputAreSilent)
{
    audio.Start(60, 1.0f, &sink);
    StandInEngine::engineFlag = 1;
    FrameCounts(3);
    // The engine's own paints ran none of its code; only the capture's did, with the engine's flag.
    EXPECT_EQ(StandInEngine::paintFlags, (std::vector<std::uint8_t>(StandInEngine::paintFlags.size(), 1)));
    EXPECT_EQ(StandInEngine::counter, 732 + 736 + 736);
    EXPECT_EQ(StandInEngine::deviceSamples, 0);

    // A transfer of the engine's own, outside the capture's paints, hands nothing over twice.
    const std::size_t handedOver = Received().size();
    TransferThunk(nullptr, StandInEngine::counter);
    EXPECT_EQ(Received().size(), handedOver);
    EXPECT_EQ(StandInEngine::deviceSamples, 0);
}

TEST_F(AudioCaptureTest, NothingIsHandedOverWhenNotRecording)
{
    FrameCounts(2);
    EXPECT_EQ(StandInEngine::deviceSamples, 2 * 64);

    audio.Start(60, 1.0f, &sink);
    FrameCounts(2);
    audio.Stop();
    const std::size_t handedOver = Received().size();
    const std::int32_t heard = StandInEngine::deviceSamples;

    // After Stop the engine's update, paint and transfer are its own again.
    FrameCounts(2);
    EXPECT_EQ(Received().size(), handedOver);
    EXPECT_EQ(StandInEngine::deviceSamples, heard + 2 * 64);
}

TEST_F(AudioCaptureTest, APaintBufferTheEngineSetsUpLaterIsFollowed)
{
    StandInEngine::bufferVariable = nullptr;
    audio.Start(60, 1.0f, &sink);
    StandInEngine::bufferVariable = StandInEngine::buffer.get();
    const std::vector<std::int16_t> pcm = Frame();
    ASSERT_EQ(pcm.size(), 2u * 732);
    EXPECT_EQ(pcm[2 * 700], StandInEngine::Tone(700));
}

// Until "snd_mix_async" 0 reaches the engine, and whenever a player sets it back, the engine mixes on a
// thread of its own while recordings start and stop on the main thread: the mixing thread must never
// meet a start or a stop half done (ThreadSanitizer watches every field both touch), and a recording
// started after all of it paces its sound from the start as ever.
TEST_F(AudioCaptureTest, RecordingsStartAndStopWhileTheEngineMixesOnItsOwnThread)
{
    // Relaxed on purpose: counting the mixing thread's updates must not order its reads of the capture
    // after the main thread's writes, which is what is under test.
    std::atomic<int> updates{0};
    std::atomic<bool> mixing{true};
    std::thread mixer([&] {
        while (mixing.load(std::memory_order_relaxed)) {
            SoundUpdateThunk(nullptr, 1.0f / 60.0f);
            updates.fetch_add(1, std::memory_order_relaxed);
        }
    });
    const auto letTheMixerRun = [&] {
        const int from = updates.load(std::memory_order_relaxed);
        while (updates.load(std::memory_order_relaxed) < from + 2) std::this_thread::yield();
    };
    for (int i = 0; i < 50; ++i) {
        audio.Start(i % 2 == 0 ? 60 : 0, 0.5f, &sink);
        letTheMixerRun();
        audio.Stop();
        letTheMixerRun();
        sinkInternals.sound.TakeIntake();
    }
    mixing.store(false, std::memory_order_relaxed);
    mixer.join();

    // The engine mixes on the main thread again.
    audio.Start(60, 1.0f, &sink);
    EXPECT_EQ(FrameCounts(4), (std::vector<int>{732, 736, 736, 736}));
}

TEST_F(AudioCaptureTest, ASinkThatTakesNoSoundGetsNone)
{
    sinkInternals.sound.Close();  // accepts nothing
    audio.Start(60, 1.0f, &sink);
    FrameCounts(2);
    EXPECT_TRUE(Received().empty());
    EXPECT_EQ(StandInEngine::deviceSamples, 0);
}

}  // namespace
