// Time the game spends inside vkQueuePresentKHR at 1920x1080: passing through the detour outside a
// recording, and captured while recording. Each iteration presents one frame; the reported time is that of
// the present call alone. Here the encoder is the CPU stand-in, so "captured" includes a software H.264
// encode of each frame; the counters break the captured present down, per frame:
//   own_*      the plugin's own CPU work on the present thread: recording, readback copy, upload call
//   driver_*   the driver's execution: inside vkQueueSubmit, in its own present (which waits for the
//              conversion to run), and the present thread waiting for a conversion's fence or an upload
//   (FFmpeg's upload call also runs its copy inside lavapipe's submit: own_upload holds both here.)
//   encode     the rest of the hand-over to the encoder: the encode itself
//   own_ratio  own CPU time over the same game's present without a recording
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "capture/step_times.h"
#include "capture/vulkan_capture.h"
#include "renderer/renderer.h"

namespace {

struct Game {
    Game()
    {
        std::string error;
        kv::host::RendererOptions options;
        options.width = 1920;
        options.height = 1080;
        options.validation = false;  // a game as shipped
        renderer = kv::host::Renderer::Create(options, &error);
        if (!renderer || !capture.Init()) return;
        renderer->PresentFrames(2);  // out of date once, then the device is known
        renderer->WaitForFrames();
        ready = renderer->Stats().lastPresentResult == VK_SUCCESS;
    }
    ~Game()
    {
        capture.Shutdown();
        renderer.reset();
    }

    VulkanCapture capture;
    std::unique_ptr<kv::host::Renderer> renderer;
    bool ready = false;
};

void PresentFrames(benchmark::State& state, Game& game)
{
    for (auto _ : state) {
        const std::int64_t before = game.renderer->Stats().presentNanoseconds;
        game.renderer->PresentFrames(1);
        game.renderer->WaitForFrames();
        state.SetIterationTime(double(game.renderer->Stats().presentNanoseconds - before) * 1e-9);
    }
}

// Mean time of `frames` presents, in milliseconds.
double MeanPresentMs(Game& game, std::uint32_t frames)
{
    const std::int64_t before = game.renderer->Stats().presentNanoseconds;
    game.renderer->PresentFrames(frames);
    game.renderer->WaitForFrames();
    return double(game.renderer->Stats().presentNanoseconds - before) * 1e-6 / frames;
}

void ReportSteps(benchmark::State& state, double uncapturedMs)
{
    using kv::capture::CaptureStep;
    const auto perFrameMs = [&](CaptureStep step) {
        return double(kv::capture::StepTimes().Total(step)) * 1e-6 / double(state.iterations());
    };
    const double queueSubmit = perFrameMs(CaptureStep::QueueSubmit);
    const double record = perFrameMs(CaptureStep::RecordAndSubmit) - queueSubmit;
    const double readbackCopy = perFrameMs(CaptureStep::ReadbackCopy);
    const double upload = perFrameMs(CaptureStep::Upload);
    const double conversionWait = perFrameMs(CaptureStep::ConversionWait);
    const double uploadWait = perFrameMs(CaptureStep::UploadWait);
    const double own = record + readbackCopy + upload;
    state.counters["own_record_ms"] = record;
    state.counters["own_readback_copy_ms"] = readbackCopy;
    state.counters["own_upload_ms"] = upload;
    state.counters["own_total_ms"] = own;
    state.counters["driver_submit_ms"] = queueSubmit;
    state.counters["driver_present_ms"] = perFrameMs(CaptureStep::DriverPresent);
    state.counters["driver_wait_conversion_ms"] = conversionWait;
    state.counters["driver_wait_upload_ms"] = uploadWait;
    state.counters["encode_ms"] =
        perFrameMs(CaptureStep::HandOver) - readbackCopy - upload - conversionWait - uploadWait;
    state.counters["uncaptured_present_ms"] = uncapturedMs;
    state.counters["own_ratio"] = uncapturedMs > 0 ? own / uncapturedMs : 0;
}

void PresentPassingThrough(benchmark::State& state)
{
    Game game;
    if (!game.ready) return state.SkipWithError("no renderer or capture on this machine");
    PresentFrames(state, game);
}

void PresentCaptured(benchmark::State& state)
{
    Game game;
    if (!game.ready) return state.SkipWithError("no renderer or capture on this machine");
    const std::string path = (std::filesystem::temp_directory_path() / "kelvarin-present-bench.mp4").string();
    const double uncapturedMs = MeanPresentMs(game, 30);
    if (!game.capture.Start(path.c_str(), 60, "h264_vulkan", 18)) return state.SkipWithError("Start failed");
    game.renderer->PresentFrames(3);  // the skipped first present and the first conversions
    game.renderer->WaitForFrames();
    kv::capture::StepTimes().Reset();
    PresentFrames(state, game);
    ReportSteps(state, uncapturedMs);
    game.capture.Stop();
    std::filesystem::remove(path);
}

}  // namespace

BENCHMARK(PresentPassingThrough)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(100);
BENCHMARK(PresentCaptured)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(60);
