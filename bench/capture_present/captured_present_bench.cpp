// Time the game spends inside vkQueuePresentKHR at 1280x720: passing through the detour outside a
// recording, and captured while recording (conversion, hand-over of the previous frame to the encoder,
// sound). Each iteration presents one frame; the reported time is that of the present call alone.
// Here the encoder is the CPU stand-in, so "captured" includes a software H.264 encode of each frame.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "capture/vulkan_capture.h"
#include "renderer/renderer.h"

namespace {

struct Game {
    Game()
    {
        std::string error;
        kv::host::RendererOptions options;
        options.width = 1280;
        options.height = 720;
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
    if (!game.capture.Start(path.c_str(), 60, "h264_vulkan", 18)) return state.SkipWithError("Start failed");
    game.renderer->PresentFrames(3);  // the skipped first present and the first conversions
    game.renderer->WaitForFrames();
    PresentFrames(state, game);
    game.capture.Stop();
    std::filesystem::remove(path);
}

}  // namespace

BENCHMARK(PresentPassingThrough)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(PresentCaptured)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(100);
