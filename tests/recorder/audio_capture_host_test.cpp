// The sound capture on the test host's own engine: engine.dll loaded into the test, the detours
// installed on its sound routines by pattern, its frames run by the engine's frame loop, and a real
// capture object as the sink.
#include "recorder/audio_capture.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "capture/vulkan_capture.h"
#include "capture_support/capture_test_access.h"
#include "demo_file.h"
#include "engine/host_api.h"
#include "engine/sound/test_signal.h"
#include "patch/executable_memory.h"
#include "recorder/audio_pacing.h"
#include "temp_directory.h"

using namespace kv::recorder;

namespace {

constexpr int kHostFps = 60;

// A byte of the engine's code changed for the scope, so that a routine no longer shows its pattern.
class ScopedCodeByte {
public:
    ScopedCodeByte(void* at, std::uint8_t value) : m_at(static_cast<std::uint8_t*>(at)), m_old(*m_at) { Write(value); }
    ~ScopedCodeByte() { Write(m_old); }

private:
    void Write(std::uint8_t value)
    {
        const std::uint32_t previous = kv::patch::SetProtection(m_at, 1, kv::patch::kProtectionExecuteReadWrite);
        *m_at = value;
        kv::patch::SetProtection(m_at, 1, previous);
    }

    std::uint8_t* m_at;
    std::uint8_t m_old;
};

// Takes the detours off however a test ends, so that no later test meets a hook of a dead object.
struct ScopedAudioCapture {
    ~ScopedAudioCapture() { audio.Shutdown(); }
    AudioCapture audio;
};

struct DeviceState {
    std::int64_t played = -1;
    std::int64_t received = -1;
};

class HostSoundTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_game = new TempDirectory;
        WriteDemoFile(s_game->Path() / "short.dem", 10);
        WriteDemoFile(s_game->Path() / "long.dem", 30);
        s_consoleLog = (s_game->Path() / "console.log").string();

        s_module = dlopen(KELVARIN_HOST_ENGINE_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(s_module, nullptr) << dlerror();
        auto factory = reinterpret_cast<CreateInterfaceFn>(dlsym(s_module, "CreateInterface"));
        ASSERT_NE(factory, nullptr);
        s_engine = static_cast<kv::host::IHostEngine*>(factory(HOST_ENGINE_INTERFACE_VERSION, nullptr));
        ASSERT_NE(s_engine, nullptr);
        const std::string game = s_game->Path().string();
        kv::host::HostEngineOptions options;
        options.gameDirectory = game.c_str();
        options.consoleLogPath = s_consoleLog.c_str();
        ASSERT_TRUE(s_engine->Init(options));
    }

    static void TearDownTestSuite()
    {
        if (s_engine) s_engine->Shutdown();
        if (s_module) dlclose(s_module);
        delete s_game;
    }

    void SetUp() override
    {
        ASSERT_NE(s_engine, nullptr);
        s_engine->Execute("snd_mix_async 0; host_framerate 60; volume 1");
    }

    static void PlayDemo(const char* name)
    {
        s_engine->Execute((std::string("playdemo ") + name).c_str());
        s_engine->RunFrames();
    }

    // The device's counts as "snd_status" prints them.
    static DeviceState Device()
    {
        s_engine->Execute("snd_status");
        DeviceState state;
        std::ifstream log(s_consoleLog);
        for (std::string line; std::getline(log, line);) {
            const std::size_t at = line.find("device played");
            if (at != std::string::npos)
                std::sscanf(line.c_str() + at, "device played %" SCNd64 " samples and received %" SCNd64, &state.played,
                            &state.received);
        }
        return state;
    }

    static inline TempDirectory* s_game = nullptr;
    static inline std::string s_consoleLog;
    static inline void* s_module = nullptr;
    static inline kv::host::IHostEngine* s_engine = nullptr;
};

// What a recording at kHostFps should have handed over in `frames` frames from `first` on.
std::int64_t ExpectedSamples(std::int32_t first, std::int64_t frames)
{
    float fraction = 0.0f;
    std::int32_t painted = first;
    std::int32_t carried = 0;
    for (std::int64_t i = 0; i < frames; ++i) {
        const auto mix =
            kv::recorder::MixEndOnMultipleOf4(painted, kv::recorder::SamplesForFrame(kHostFps, 0, fraction), carried);
        painted = mix.end;
        carried = mix.remainder;
    }
    return painted - first;
}

TEST_F(HostSoundTest, ARecordingGetsTheEnginesSignalFrameByFrameWhileTheDeviceGetsNothing)
{
    ScopedAudioCapture scoped;
    AudioCapture& audio = scoped.audio;
    ASSERT_EQ(audio.Init().routine, nullptr);

    // Not recording: the engine's own mix reaches the device, from the mixing thread as well.
    s_engine->Execute("snd_mix_async 1");
    PlayDemo("short");
    s_engine->Execute("snd_mix_async 0");
    PlayDemo("short");
    const DeviceState before = Device();
    EXPECT_GT(before.received, 0);

    kv::capture::VulkanCapture sink;
    kv::capture::CaptureTestAccess sinkInternals(sink);
    sinkInternals.sound.Enable();
    const float volume = 0.25f;
    audio.Start(kHostFps, volume, &sink);
    const std::int32_t first = *audio.paintedTime;
    PlayDemo("long");
    audio.Stop();
    const DeviceState during = Device();
    EXPECT_EQ(during.received, before.received);

    // The device plays 1/60 s a frame; the recording got one video frame's worth for each.
    const std::int64_t frames = (during.played - before.played + 367) / 735;
    EXPECT_GE(frames, 30);
    const std::int64_t samples = ExpectedSamples(first, frames);
    const std::vector<std::int16_t> received = sinkInternals.sound.TakeIntake();
    ASSERT_EQ(received.size(), static_cast<std::size_t>(samples) * 2);
    std::int64_t mismatches = 0;
    std::int64_t firstMismatch = -1;
    for (std::int64_t i = 0; i < samples; ++i) {
        const kv::host::PaintPair expected = kv::host::TestSignal(first + static_cast<std::int32_t>(i));
        if (received[2 * i] != ScaleSample(expected.left, volume) ||
            received[2 * i + 1] != ScaleSample(expected.right, volume)) {
            if (firstMismatch < 0) firstMismatch = i;
            ++mismatches;
        }
    }
    EXPECT_EQ(mismatches, 0) << "first at sample " << firstMismatch;

    // Stopped: the engine's routines are its own again.
    PlayDemo("short");
    EXPECT_GT(Device().received, during.received);
    EXPECT_TRUE(sinkInternals.sound.TakeIntake().empty());
}

TEST_F(HostSoundTest, InitStopsAtTheFirstRoutineItCannotFindAndShutdownTakesOffWhatItInstalled)
{
    std::uint8_t* update;
    std::uint8_t* transfer;
    {
        ScopedAudioCapture probe;
        ASSERT_EQ(probe.audio.Init().routine, nullptr);
        update = static_cast<std::uint8_t*>(probe.audio.soundUpdateHook.target);
        transfer = static_cast<std::uint8_t*>(probe.audio.transferHook.target);
    }
    std::uint8_t updateBytes[16];
    std::memcpy(updateBytes, update, sizeof updateBytes);

    {
        ScopedCodeByte broken(update, 0xCC);
        ScopedAudioCapture scoped;
        const kv::patch::RoutineRefusal refusal = scoped.audio.Init();
        EXPECT_STREQ(refusal.routine, "the engine's sound update");
        EXPECT_EQ(refusal.refusal, kv::patch::HookRefusal::TargetNotFound);
        EXPECT_EQ(scoped.audio.soundUpdateHook.enabled, 0);
        EXPECT_EQ(scoped.audio.paintHook.enabled, 0);
        EXPECT_EQ(scoped.audio.transferHook.enabled, 0);
    }
    {
        ScopedCodeByte broken(transfer, 0xCC);
        ScopedAudioCapture scoped;
        AudioCapture& audio = scoped.audio;
        EXPECT_STREQ(audio.Init().routine, "the engine's sound transfer");
        EXPECT_EQ(audio.soundUpdateHook.enabled, 1);
        EXPECT_EQ(audio.paintHook.enabled, 1);
        EXPECT_EQ(audio.transferHook.enabled, 0);
        audio.Shutdown();
        EXPECT_EQ(audio.soundUpdateHook.enabled, 0);
        EXPECT_EQ(audio.paintHook.enabled, 0);
    }
    EXPECT_EQ(std::memcmp(update, updateBytes, sizeof updateBytes), 0);

    // The engine runs as before.
    const DeviceState before = Device();
    PlayDemo("short");
    EXPECT_GT(Device().received, before.received);
}

}  // namespace
