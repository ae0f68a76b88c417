// Whole recordings on lavapipe: the host renderer presents numbered frames while sound is pushed, the
// capture converts and encodes them (the stand-in encoder in place of the missing GPU encoder), and the
// MP4 is read back frame by frame.
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <numeric>
#include <optional>
#include <set>

#include "capture/frame_timing.h"
#include "capture_support/capture_on_renderer.h"
#include "capture_support/driver_spy.h"
#include "capture_support/semaphore_destructions.h"
#include "encoder_support/encoder_fixture.h"
#include "encoder_support/mp4_inspection.h"
#include "renderer/frame_pattern.h"
#include "support/nv12_reference.h"

extern "C" {
#include <libavutil/mathematics.h>
}

namespace {

using encoder_test::Picture;
using encoder_test::StreamInfo;

constexpr int kSamplesPerFrameAt60 = 44100 / 60;  // 735 stereo frames per frame at 60 fps
// Luma halfway between the pattern's two colours after the capture's colour grade.
constexpr int kPatternLumaThreshold = 118;

std::uint32_t FrameNumberOf(const Picture& picture)
{
    const auto luma = [&](std::uint32_t x, std::uint32_t y) { return int(picture.y[y * picture.width + x]); };
    return kv::host::DecodeFrameNumber(luma, picture.width, picture.height, kPatternLumaThreshold);
}

double Psnr(double squaredError, std::size_t samples)
{
    const double mse = squaredError / double(samples);
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// PSNR of a decoded picture against the CPU reference of the capture's conversion of the frame the
// renderer drew, over all three planes.
double PsnrAgainstReference(const Picture& picture, std::uint64_t frame)
{
    const auto width = static_cast<std::uint32_t>(picture.width);
    const auto height = static_cast<std::uint32_t>(picture.height);
    RgbaImage drawn(width, height);
    kv::host::FillPattern(frame, width, height, false, drawn.pixels.data(), 4 * std::size_t{width});
    const Nv12Samples expected = ReferenceNv12(drawn);
    double error = 0;
    for (std::size_t i = 0; i < picture.y.size(); ++i) error += std::pow(picture.y[i] - expected.y[i], 2);
    for (std::size_t i = 0; i < picture.u.size(); ++i) {
        error += std::pow(picture.u[i] - expected.uv[2 * i], 2);
        error += std::pow(picture.v[i] - expected.uv[2 * i + 1], 2);
    }
    return Psnr(error, picture.y.size() + 2 * picture.u.size());
}

std::vector<std::int64_t> In90kHz(const StreamInfo& stream, const std::vector<std::int64_t>& values)
{
    std::vector<std::int64_t> result;
    for (std::int64_t value : values) result.push_back(av_rescale_q(value, stream.timeBase, AVRational{1, 90000}));
    return result;
}

std::vector<std::int64_t> Steps(std::int64_t count, std::int64_t step)
{
    std::vector<std::int64_t> values(count);
    for (std::int64_t i = 0; i < count; ++i) values[i] = i * step;
    return values;
}

class CaptureRecording : public capture_test::RecordingOnRenderer {
protected:
    // Starts a recording and returns the number the first presented frame will show.
    std::uint64_t StartRecording(const std::string& name, int fps)
    {
        EXPECT_TRUE(capture.Start(OutputPath(name).c_str(), fps, "h264_vulkan", 18));
        return renderer->Stats().framesPresented;
    }

    // The video stream of a finished recording; fails the test unless it is a valid, fast-start MP4.
    StreamInfo ReadVideo(const std::string& name)
    {
        const std::string path = OutputPath(name);
        const encoder_test::FileProbe probe = encoder_test::ProbeFile(path);
        EXPECT_TRUE(probe.opened) << probe.messages;
        EXPECT_TRUE(encoder_test::IndexBeforeMedia(path)) << "the index comes before the media data";
        for (const StreamInfo& stream : encoder_test::ReadStreams(path)) {
            if (stream.type == AVMEDIA_TYPE_VIDEO) return stream;
        }
        ADD_FAILURE() << "no video stream in " << path;
        return {};
    }

    // Decodes the recording and checks it shows the frames first, first + 1, ... in order.
    std::vector<Picture> ExpectConsecutiveFrames(const std::string& name, std::uint64_t first, std::size_t count)
    {
        std::vector<Picture> pictures = encoder_test::DecodeVideo(OutputPath(name));
        EXPECT_EQ(pictures.size(), count);
        for (std::size_t i = 0; i < pictures.size(); ++i) {
            EXPECT_EQ(FrameNumberOf(pictures[i]), (first + i) % (1u << kv::host::kPatternBits)) << "picture " << i;
        }
        return pictures;
    }

    void TearDown() override
    {
        if (renderer) renderer->WaitForFrames();
        driver.reset();
        CaptureOnRenderer::TearDown();
    }

    // Puts a spy between the capture and the driver: the layers above the capture cannot see what it
    // changes in the calls it passes on.
    void WatchTheDriver() { driver.emplace(capture); }

    std::optional<capture_test::DriverSpy> driver;
};

TEST_F(CaptureRecording, SixtyFpsKeepsEveryFrameButTheFirstWithItsPictureAndSound)
{
    constexpr std::uint32_t kPresents = 30;
    std::int64_t pushed = 0;
    renderer->SetFrameHook([&](std::uint64_t) {
        const std::vector<std::int16_t> tone = encoder_test::Tone(kSamplesPerFrameAt60, pushed);
        capture.PushAudio(tone.data(), kSamplesPerFrameAt60);
        pushed += kSamplesPerFrameAt60;
    });
    const std::uint64_t first = StartRecording("sixty", 60);
    Present(kPresents);
    EXPECT_EQ(capture.GetFrameCount(), int(kPresents - 1));
    capture.Stop();
    EXPECT_EQ(capture.GetFrameCount(), 0);

    const StreamInfo video = ReadVideo("sixty.mp4");
    EXPECT_EQ(video.width, int(rendererOptions.width));
    EXPECT_EQ(video.height, int(rendererOptions.height));
    EXPECT_EQ(In90kHz(video, encoder_test::InPresentationOrder(video.pts)), Steps(kPresents - 1, 1500));
    // Every frame lasts 1500 ticks, the last one included: the file is as long as its frames.
    EXPECT_EQ(av_rescale_q(video.duration, video.timeBase, AVRational{1, 90000}), (kPresents - 1) * 1500);
    EXPECT_EQ(callbackIndices, Steps(kPresents - 1, 1));
    EXPECT_EQ(callbackPts, Steps(kPresents - 1, 1500));

    // The first present after Start is not captured, and the sound pushed up to it is dropped.
    const std::vector<Picture> pictures = ExpectConsecutiveFrames("sixty.mp4", first + 1, kPresents - 1);
    double psnrSum = 0, psnrMin = 99;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const double psnr = PsnrAgainstReference(pictures[i], first + 1 + i);
        psnrSum += psnr;
        psnrMin = std::min(psnrMin, psnr);
    }
    const double psnrMean = pictures.empty() ? 0 : psnrSum / pictures.size();
    std::printf("PSNR against the CPU reference: mean %.2f dB, min %.2f dB over %zu frames\n", psnrMean, psnrMin,
                pictures.size());
    RecordProperty("psnr_mean_db", std::to_string(psnrMean));
    EXPECT_GT(psnrMin, 35.0);

    const auto streams = encoder_test::ReadStreams(OutputPath("sixty.mp4"));
    const auto audio = std::find_if(streams.begin(), streams.end(),
                                    [](const StreamInfo& stream) { return stream.type == AVMEDIA_TYPE_AUDIO; });
    ASSERT_NE(audio, streams.end());
    EXPECT_EQ(audio->codec, AV_CODEC_ID_AAC);
    EXPECT_EQ(audio->sampleRate, 44100);
    EXPECT_EQ(audio->channels, 2);
    EXPECT_EQ(encoder_test::RecordedAudioSamples(OutputPath("sixty.mp4")), pushed - kSamplesPerFrameAt60);
    EXPECT_TRUE(console.Warnings().empty());
}

TEST_F(CaptureRecording, WallClockTimestampsOnlyIncrease)
{
    StartRecording("wallclock", 0);
    EXPECT_EQ(internals.fps, 0);
    Present(12);
    capture.Stop();

    const StreamInfo video = ReadVideo("wallclock.mp4");
    const std::vector<std::int64_t> pts = encoder_test::InPresentationOrder(video.pts);
    ASSERT_EQ(pts.size(), 11u);
    for (std::size_t i = 1; i < pts.size(); ++i) EXPECT_GT(pts[i], pts[i - 1]);
    ASSERT_EQ(callbackPts.size(), 11u);
    EXPECT_LT(callbackPts[0], 90) << "the first frame is stamped with the time between its two clock readings";
    for (std::size_t i = 1; i < callbackPts.size(); ++i) EXPECT_GT(callbackPts[i], callbackPts[i - 1]);
}

TEST_F(CaptureRecording, SwapchainRecreatedAtAnotherSizeKeepsTheStartSize)
{
    const std::uint64_t first = StartRecording("new_size", 60);
    Present(6);
    renderer->Resize(480, 272);
    Present(6);
    renderer->Resize(160, 90);
    Present(6);
    EXPECT_EQ(internals.watch.Width(), 160u);
    EXPECT_EQ(internals.video.Width(), rendererOptions.width);
    EXPECT_TRUE(internals.recording.load());
    capture.Stop();

    // One file at the size the recording started with, every frame in it, scaled after each change.
    const StreamInfo video = ReadVideo("new_size.mp4");
    EXPECT_EQ(video.width, int(rendererOptions.width));
    EXPECT_EQ(video.height, int(rendererOptions.height));
    EXPECT_EQ(In90kHz(video, encoder_test::InPresentationOrder(video.pts)), Steps(17, 1500));
    ExpectConsecutiveFrames("new_size.mp4", first + 1, 17);
    EXPECT_TRUE(console.Warnings().empty());
}

// A recording on a renderer with one option set to the test's parameter.
template <class T, T kv::host::RendererOptions::*Option>
class RecordingWithOption : public CaptureRecording, public ::testing::WithParamInterface<T> {
protected:
    void SetUp() override
    {
        rendererOptions.*Option = this->GetParam();
        CaptureRecording::SetUp();
    }
};

// A game re-creates its swapchain after waiting for its device to go idle, or only for its own frames. Its
// presents bring no semaphores, so that each captured one waits on the capture's own.
class RecordingAcrossRecreation : public RecordingWithOption<bool, &kv::host::RendererOptions::recreateWithoutIdle> {
protected:
    void SetUp() override
    {
        rendererOptions.presentWaitSemaphores = 0;
        RecordingWithOption::SetUp();
    }

    // The semaphores that the last present of each image waited on at the driver.
    std::set<VkSemaphore> LastWaitOfEachImage() const
    {
        std::map<std::pair<VkSwapchainKHR, std::uint32_t>, std::vector<VkSemaphore>> lastWaits;
        for (const capture_test::PresentToDriver& present : driver->Presents()) {
            for (std::size_t i = 0; i < present.swapchains.size(); ++i)
                lastWaits[{present.swapchains[i], present.imageIndices[i]}] = present.waits;
        }
        std::set<VkSemaphore> waits;
        for (const auto& [image, semaphores] : lastWaits) waits.insert(semaphores.begin(), semaphores.end());
        return waits;
    }
};

TEST_P(RecordingAcrossRecreation, SwapchainRecreatedAtTheSameSizeContinuesTheSameFile)
{
    WatchTheDriver();
    const std::uint64_t first = StartRecording("same_size", 60);
    Present(8);
    // The last present of each image of the old swapchain may still wait on its capture semaphore after
    // a re-creation that did not wait for the device to go idle.
    const std::set<VkSemaphore> oldSwapchainWaits = LastWaitOfEachImage();
    EXPECT_FALSE(oldSwapchainWaits.empty());
    const std::size_t destroyedBeforeRecreation = capture_test::SemaphoresDestroyed();
    renderer->RecreateSwapchain();
    Present(8);
    EXPECT_EQ(renderer->Stats().swapchainCreations, 3u);
    if (GetParam()) {
        for (VkSemaphore destroyed : capture_test::DestroyedSince(destroyedBeforeRecreation))
            EXPECT_FALSE(oldSwapchainWaits.contains(destroyed))
                << "a present of the old swapchain may still wait on it";
    }
    capture.Stop();

    const StreamInfo video = ReadVideo("same_size.mp4");
    EXPECT_EQ(In90kHz(video, encoder_test::InPresentationOrder(video.pts)), Steps(15, 1500))
        << "no gap at the re-creation";
    // The frame pending at the re-creation shows its own picture.
    ExpectConsecutiveFrames("same_size.mp4", first + 1, 15);
    EXPECT_TRUE(console.Warnings().empty());
}

INSTANTIATE_TEST_SUITE_P(Waits, RecordingAcrossRecreation, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "WithoutIdle" : "AfterIdle"; });

// Presents with no wait semaphore (the game finished its frame on the CPU) or with several.
using RecordingPresentWaits = RecordingWithOption<std::uint32_t, &kv::host::RendererOptions::presentWaitSemaphores>;

TEST_P(RecordingPresentWaits, EveryFrameIsRecordedAndTheLayersSeeEverySemaphoreInOrder)
{
    WatchTheDriver();
    const std::uint64_t first = StartRecording("waits", 60);
    Present(10);
    capture.Stop();
    ExpectConsecutiveFrames("waits.mp4", first + 1, 9);
    const std::size_t errors = renderer->Validation()->Errors().size();
    std::printf("%u wait semaphores: %zu validation errors\n", GetParam(), errors);
    EXPECT_EQ(errors, 0u);

    // The presentation engine may take the image only after the conversion has read it: a present that
    // brought semaphores reaches the driver with them (the conversion waited on them and signalled them
    // again); one without any waits on the capture's, from the second present on, the first not being
    // captured. Only the driver sees this: lavapipe would run the conversion first anyway, in submission
    // order.
    const std::vector<capture_test::PresentToDriver> presents = driver->Presents();
    ASSERT_EQ(presents.size(), 10u);
    for (std::size_t i = 0; i < presents.size(); ++i) {
        const std::size_t waits = GetParam() > 0 ? GetParam() : (i == 0 ? 0 : 1);
        EXPECT_EQ(presents[i].waits.size(), waits) << "present " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Semaphores, RecordingPresentWaits, ::testing::Values(0u, 1u, 2u),
                         [](const auto& info) { return std::to_string(info.param) + "Waits"; });

// Two windows in one present, the recorded one second: the other window (showing other numbers) never
// reaches the recording, and the recorded one is read at its own image index.
class RecordingTwoWindows : public CaptureRecording {
protected:
    void SetUp() override
    {
        rendererOptions.secondWindow = true;
        CaptureRecording::SetUp();
    }
};

TEST_F(RecordingTwoWindows, OnlyTheRecordedSwapchainIsCaptured)
{
    WatchTheDriver();
    const std::uint64_t first = StartRecording("two_windows", 60);
    Present(10);
    // The windows' image indices differ in every present, so that the other window's index would read
    // an image of the recorded one that this present did not draw.
    const std::vector<capture_test::PresentToDriver> presents = driver->Presents();
    ASSERT_EQ(presents.size(), 10u);
    for (const capture_test::PresentToDriver& present : presents) {
        ASSERT_EQ(present.imageIndices.size(), 2u);
        EXPECT_NE(present.imageIndices[0], present.imageIndices[1]);
    }
    capture.Stop();
    ExpectConsecutiveFrames("two_windows.mp4", first + 1, 9);
    EXPECT_TRUE(console.Warnings().empty());
}

TEST_F(CaptureRecording, TheGameReplacingItsDeviceMidRecordingLosesNoFrame)
{
    const std::uint64_t first = StartRecording("new_device", 60);
    Present(5);
    renderer->RecreateDevice();
    Present(5);
    EXPECT_EQ(renderer->Stats().deviceCreations, 2u);
    EXPECT_EQ(internals.watch.Device(), renderer->Device().Handle());
    EXPECT_TRUE(internals.recording.load());
    capture.Stop();

    // The old device's objects went before the device did (the validation layer would name any left).
    ExpectConsecutiveFrames("new_device.mp4", first + 1, 9);
    EXPECT_TRUE(console.Warnings().empty());
}

// The plugin unloads while the game's render thread is inside a detour: held in the driver's swapchain
// creation, below the capture's member, which goes on with the capture's state once the driver returns.
// Shutdown must wait for it, since the capture goes right after, as at an unload: this test's capture is
// its own and is freed then, so a thread let through would touch freed memory.
TEST_F(CaptureRecording, ShutdownWhileTheGamePresentsFromItsOwnThread)
{
    // Long enough that a Shutdown that does not wait for the held thread is over, and its capture freed,
    // before the thread goes on by itself; a Shutdown that waits gets it back then.
    constexpr std::chrono::milliseconds kHeldFor{500};
    capture.Shutdown();  // the fixture's capture steps aside for one this test can free
    auto game = std::make_unique<kv::capture::VulkanCapture>();
    ASSERT_TRUE(capture_test::InitBeneathTheLayers(*game));
    driver.emplace(*game);
    MakeDeviceKnown();

    std::mutex mutex;
    std::condition_variable changed;
    std::int64_t captured = 0;
    std::uint64_t presented = 0;
    game->SetFrameCallback([&](std::int64_t index, std::int64_t) {
        std::lock_guard lock(mutex);
        captured = index + 1;
        changed.notify_all();
    });
    renderer->SetFrameHook([&](std::uint64_t frame) {
        std::lock_guard lock(mutex);
        presented = frame;
        changed.notify_all();
    });
    ASSERT_TRUE(game->Start(OutputPath("unload").c_str(), 60, "h264_vulkan", 18));
    renderer->PresentFrames(100000);
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return captured >= 3; });
    }
    // The recording ends while the game presents on, so that Shutdown has no file to finish while the
    // render thread is held.
    game->Stop();
    driver->HoldNextSwapchainCreation(kHeldFor);
    renderer->RecreateSwapchain();
    driver->WaitUntilHeld();
    driver->TakeOut();
    game->Shutdown();
    game.reset();
    driver->Release();
    {
        // The game goes on presenting, now straight to the driver.
        std::unique_lock lock(mutex);
        const std::uint64_t atShutdown = presented;
        changed.wait(lock, [&] { return presented >= atShutdown + 3; });
    }
    renderer->DropQueuedFrames();
    renderer->WaitForFrames();
    renderer->SetFrameHook(nullptr);
    EXPECT_TRUE(encoder_test::ProbeFile(OutputPath("unload.mp4")).opened);
}

}  // namespace
