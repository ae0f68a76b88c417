// Time the game spends inside vkQueuePresentKHR at 1920x1080 and 1280x720: passing through the detour
// outside a recording, and captured while recording. Each iteration presents one frame; the reported time
// is that of the present call alone. Here the encoder is the CPU stand-in for the GPU encoder. The counters
// break a captured frame down, per frame:
//   own_*        the plugin's own CPU work on the present thread (thread CPU time): recording and
//                submitting the conversion, handing the previous frame on to the encoder's thread
//   slot_wait    the present thread waiting for the encoder's thread to free a conversion slot
//   driver_*     the driver's work on the present thread: inside vkQueueSubmit and its own present (which
//                waits for the conversion to run on a software driver)
//   enc_*        on the encoder's thread: waiting for the conversion, the readback copy, FFmpeg's upload
//                call (lavapipe runs its copy inside it) and the wait for an earlier upload
//   encode       the rest of the encoder's thread's work: the encode itself and the packet writes
//   own_ratio    own CPU time over the same game's present without a recording
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "capture/step_times.h"
#include "capture/vulkan_capture.h"
#include "renderer/renderer.h"

namespace {

struct Game {
    explicit Game(const benchmark::State& state)
    {
        std::string error;
        kv::host::RendererOptions options;
        options.width = static_cast<std::uint32_t>(state.range(0));
        options.height = static_cast<std::uint32_t>(state.range(1));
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

// Mean time of `frames` presents, one at a time as the benchmark's iterations, in milliseconds.
double MeanPresentMs(Game& game, std::uint32_t frames)
{
    const std::int64_t before = game.renderer->Stats().presentNanoseconds;
    for (std::uint32_t i = 0; i < frames; ++i) {
        game.renderer->PresentFrames(1);
        game.renderer->WaitForFrames();
    }
    return double(game.renderer->Stats().presentNanoseconds - before) * 1e-6 / frames;
}

void ReportSteps(benchmark::State& state, double uncapturedMs)
{
    using kv::capture::CaptureStep;
    const auto perFrameMs = [&](CaptureStep step) {
        return double(kv::capture::StepTimes().Total(step)) * 1e-6 / double(state.iterations());
    };
    const auto cpuPerFrameMs = [&](CaptureStep step) {
        return double(kv::capture::StepTimes().CpuTotal(step)) * 1e-6 / double(state.iterations());
    };
    const double queueSubmit = perFrameMs(CaptureStep::QueueSubmit);
    // The plugin's own work is counted in CPU time: on a busy machine the wall clock adds the time the
    // thread was preempted. Its wall time is own_*_wall_ms.
    const double record = cpuPerFrameMs(CaptureStep::RecordAndSubmit) - cpuPerFrameMs(CaptureStep::QueueSubmit);
    const double handOver = cpuPerFrameMs(CaptureStep::HandOver);
    state.counters["own_total_wall_ms"] =
        perFrameMs(CaptureStep::RecordAndSubmit) - queueSubmit + perFrameMs(CaptureStep::HandOver);
    const double own = record + handOver;
    state.counters["own_record_ms"] = record;
    state.counters["own_handover_ms"] = handOver;
    state.counters["own_total_ms"] = own;
    state.counters["slot_wait_ms"] = perFrameMs(CaptureStep::SlotWait);
    state.counters["driver_submit_ms"] = queueSubmit;
    state.counters["driver_present_ms"] = perFrameMs(CaptureStep::DriverPresent);

    const double conversionWait = perFrameMs(CaptureStep::ConversionWait);
    const double readbackCopy = perFrameMs(CaptureStep::ReadbackCopy);
    const double upload = perFrameMs(CaptureStep::Upload);
    const double uploadWait = perFrameMs(CaptureStep::UploadWait);
    state.counters["enc_wait_conversion_ms"] = conversionWait;
    state.counters["enc_readback_copy_ms"] = readbackCopy;
    state.counters["enc_upload_ms"] = upload;
    state.counters["enc_wait_upload_ms"] = uploadWait;
    state.counters["encode_ms"] = perFrameMs(CaptureStep::Encode) - conversionWait - readbackCopy - upload - uploadWait;
    state.counters["uncaptured_present_ms"] = uncapturedMs;
    state.counters["own_ratio"] = uncapturedMs > 0 ? own / uncapturedMs : 0;
}

void PresentPassingThrough(benchmark::State& state)
{
    Game game(state);
    if (!game.ready) return state.SkipWithError("no renderer or capture on this machine");
    PresentFrames(state, game);
}

void PresentCaptured(benchmark::State& state)
{
    Game game(state);
    if (!game.ready) return state.SkipWithError("no renderer or capture on this machine");
    const std::string path = (std::filesystem::temp_directory_path() / "kelvarin-present-bench.mp4").string();
    const double uncapturedMs = MeanPresentMs(game, 30);
    if (!game.capture.Start(path.c_str(), 60, "h264_vulkan", 18)) return state.SkipWithError("Start failed");
    game.renderer->PresentFrames(3);  // the skipped first present and the first conversions
    game.renderer->WaitForFrames();
    kv::capture::StepTimes().Reset();
    PresentFrames(state, game);
    game.capture.Stop();  // the encoder's thread hands over the frames still on their way
    ReportSteps(state, uncapturedMs);
    std::filesystem::remove(path);
}

void AtBothSizes(benchmark::internal::Benchmark* bench)
{
    bench->Args({1920, 1080})->Args({1280, 720})->UseManualTime()->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(PresentPassingThrough)->Apply(AtBothSizes)->Iterations(100);
BENCHMARK(PresentCaptured)->Apply(AtBothSizes)->Iterations(60);
