// What the game pays for a recording on its present thread, at 1280x720 and 1920x1080, with and without
// the engine's sound, on lavapipe with the stand-in for the GPU encoder.
//
// The measure is the present thread's own CPU clock over whole frames (its drawing, the present call
// and everything the capture does inside it), read from outside the thread between blocks of frames.
// Blocks of uncaptured and captured frames alternate, so a machine that gets busier or quieter during the
// run shifts both alike; the result is the median over rounds of (captured - uncaptured) per frame. While
// sound is on, the bench's own thread stands in for the engine's mixing thread and hands the capture one
// frame's sound (44100/60 stereo frames) before every frame, as the sound capture does.
//
// Counters, per frame unless said:
//   added_cpu_ms       present-thread CPU a recording adds (median over rounds)
//   added_share_pct    that, as a share of a 60 fps frame (16.67 ms)
//   in_present_ms      the part of it inside the present call: everything the capture itself runs on
//                      the present thread (its detour, the conversion's submit, the hand-over), since
//                      the capture has no other code on that thread (median over rounds)
//   outside_present_ms the rest: the game's own drawing, done more slowly while the recording's other
//                      threads (the encoder stand-in, lavapipe's) share the CPU and its caches; on the
//                      target the conversion and the encoding run on the GPU
//   uncaptured_cpu_ms  present-thread CPU of an uncaptured frame (median over rounds)
//   waits              times the present thread waited for the encoder to free a slot (all captured blocks)
//   longest_wait_ms    the longest of those waits
//   longest_stall_ms   the longest interval between two captured frames' presents
//   p99_interval_ms    99th percentile of the interval between captured frames' presents
//   p99_uncaptured_ms  the same without a recording
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "capture/vulkan_capture.h"
#include "renderer/renderer.h"
#include "renderer/thread_cpu_clock.h"

namespace {

constexpr int kRounds = 7;
constexpr std::uint32_t kFramesPerBlock = 60;
constexpr std::uint32_t kWarmUpFrames = 3;  // the skipped first present and the first conversions
constexpr int kSoundFramesPerFrame = 44100 / 60;
constexpr double kFrameAt60FpsMs = 1000.0 / 60.0;

std::int64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct Block {
    double cpuPerFrameMs = 0;
    double presentCallCpuPerFrameMs = 0;  // the part inside vkQueuePresentKHR
    std::vector<double> intervalsMs;
};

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
        renderer->SetFrameHook([this](std::uint64_t) {
            if (!named.exchange(true)) presentThread.NameCurrentThread();
            presents.push_back(NowNs());
        });
        renderer->PresentFrames(2);  // out of date once, then the device is known
        renderer->WaitForFrames();
        ready = renderer->Stats().lastPresentResult == VK_SUCCESS && named;
        sound.resize(static_cast<std::size_t>(kSoundFramesPerFrame) * 2);
        for (std::size_t i = 0; i < sound.size(); ++i)
            sound[i] = static_cast<std::int16_t>(8000 * std::sin(double(i / 2) * 0.0627));
    }
    ~Game()
    {
        capture.Shutdown();
        renderer.reset();
    }

    // `frames` frames one at a time, each after its sound when `withSound`; the present thread's CPU per
    // frame and the intervals between the presents.
    Block Present(std::uint32_t frames, bool withSound)
    {
        presents.clear();
        presents.reserve(frames);
        const std::int64_t cpuBefore = presentThread.Nanoseconds();
        const std::int64_t presentCallCpuBefore = renderer->Stats().presentCpuNanoseconds;
        for (std::uint32_t i = 0; i < frames; ++i) {
            if (withSound) capture.PushAudio(sound.data(), kSoundFramesPerFrame);
            renderer->PresentFrames(1);
            renderer->WaitForFrames();
        }
        Block block;
        block.cpuPerFrameMs = double(presentThread.Nanoseconds() - cpuBefore) * 1e-6 / frames;
        block.presentCallCpuPerFrameMs =
            double(renderer->Stats().presentCpuNanoseconds - presentCallCpuBefore) * 1e-6 / frames;
        for (std::size_t i = 1; i < presents.size(); ++i)
            block.intervalsMs.push_back(double(presents[i] - presents[i - 1]) * 1e-6);
        return block;
    }

    kv::capture::VulkanCapture capture;
    std::unique_ptr<kv::host::Renderer> renderer;
    kv::host::ThreadCpuClock presentThread;
    std::atomic<bool> named{false};
    std::vector<std::int64_t> presents;  // written by the present thread between PresentFrames and WaitForFrames
    std::vector<std::int16_t> sound;
    bool ready = false;
};

double Median(std::vector<double> values)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double Percentile(std::vector<double> values, double share)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(share * double(values.size())))];
}

void PresentWhileRecording(benchmark::State& state)
{
    Game game(state);
    if (!game.ready) return state.SkipWithError("no renderer or capture on this machine");
    const bool withSound = state.range(2) != 0;
    const std::string path = (std::filesystem::temp_directory_path() / "kelvarin-present-bench.mp4").string();

    std::vector<double> added, inPresentCall, uncaptured, capturedIntervals, uncapturedIntervals;
    std::int64_t waits = 0, longestWaitNs = 0;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            // Every other round the captured block goes first.
            Block plain, captured;
            if (round % 2 == 1) plain = game.Present(kFramesPerBlock, withSound);
            if (!game.capture.Start(path.c_str(), 60, "h264_vulkan", 18)) return state.SkipWithError("Start failed");
            game.Present(kWarmUpFrames, withSound);
            captured = game.Present(kFramesPerBlock, withSound);
            const kv::capture::SlotWaitStats waited = game.capture.PresentWaits();
            game.capture.Stop();
            if (round % 2 == 0) plain = game.Present(kFramesPerBlock, withSound);

            added.push_back(captured.cpuPerFrameMs - plain.cpuPerFrameMs);
            inPresentCall.push_back(captured.presentCallCpuPerFrameMs - plain.presentCallCpuPerFrameMs);
            uncaptured.push_back(plain.cpuPerFrameMs);
            capturedIntervals.insert(capturedIntervals.end(), captured.intervalsMs.begin(), captured.intervalsMs.end());
            uncapturedIntervals.insert(uncapturedIntervals.end(), plain.intervalsMs.begin(), plain.intervalsMs.end());
            waits += waited.waits;
            longestWaitNs = std::max(longestWaitNs, waited.longestNs);
        }
        state.SetIterationTime(1);
    }
    std::filesystem::remove(path);

    const double addedMs = Median(added);
    state.counters["added_cpu_ms"] = addedMs;
    state.counters["added_share_pct"] = addedMs / kFrameAt60FpsMs * 100;
    const double inPresentCallMs = Median(inPresentCall);
    state.counters["in_present_ms"] = inPresentCallMs;
    state.counters["outside_present_ms"] = addedMs - inPresentCallMs;
    state.counters["uncaptured_cpu_ms"] = Median(uncaptured);
    state.counters["waits"] = double(waits);
    state.counters["longest_wait_ms"] = double(longestWaitNs) * 1e-6;
    state.counters["longest_stall_ms"] = Percentile(capturedIntervals, 1.0);
    state.counters["p99_interval_ms"] = Percentile(capturedIntervals, 0.99);
    state.counters["p99_uncaptured_ms"] = Percentile(uncapturedIntervals, 0.99);
}

}  // namespace

// (width, height, sound)
BENCHMARK(PresentWhileRecording)
    ->ArgNames({"w", "h", "sound"})
    ->Args({1280, 720, 0})
    ->Args({1280, 720, 1})
    ->Args({1920, 1080, 0})
    ->Args({1920, 1080, 1})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
