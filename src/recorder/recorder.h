#pragma once
// The recording module: recording start and stop, the recorder_ console commands and variables,
// demo-range recording through a demo action script, and the detours of the engine's demo launch and
// demo stop and of GameUI's menu-opened handler. It owns the sound capture and the video capture.
//
// Everything here runs on the game's main thread (console commands, the engine's demo routines, the
// menu handler), except the capture-data sampler, which the video capture runs on the presenting
// thread under its capture lock (see TakeCapSample).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "capture/vulkan_capture.h"
#include "patch/detour_binding.h"
#include "patch/hook.h"
#include "plugin/entry_guard.h"
#include "plugin/module.h"
#include "recorder/audio_capture.h"
#include "recorder/cap_data.h"
#include "recorder/pending_run.h"
#include "tier1/convar.h"

class IGameUI;

namespace kv::recorder {

class Recorder final : public plugin::Module {
public:
    Recorder();
    ~Recorder() override;

    // Fails after a console line naming the first thing missing: an interface, a routine to detour,
    // the video capture.
    bool Load() override;
    // Takes every detour off and waits for the game's threads to leave them before anything they
    // read goes.
    void Unload() override;
    const char* GetName() override;

    // Starts recording to `name` (".mp4" ensured) in the output directory, stopping a running
    // recording first. Whether it started shows on the console, in RECORDER_START, and in `recording`.
    void Start(const char* name);
    // Ends the running recording; the caller has checked that one runs. Lets no exception out: it ends
    // with RECORDER_STOP or RECORDER_FAILED whatever happens.
    void Stop();

private:
    // The tests' one way into the record below (tests/recorder/support/recorder_probe.h).
    friend class RecorderProbe;

    // Puts the demo-launch, demo-stop and menu-opened detours in place: false after a console line
    // naming the first routine that is not detoured.
    bool InstallDetours(void* demoLaunch, void* demoStop);

    // Detour members, called through the thunks of the bindings below.
    void OnDemoLaunch(void* engine, const char* demoFile);
    void OnDemoStop(void* engine);
    void OnMenuOpened(IGameUI* gameUI);

    // Console command callbacks.
    void CmdStart(const CCommand& command);
    void CmdStop(const CCommand& command);
    void CmdRun(const CCommand& command);
    void CmdProgress(const CCommand& command);
    void CmdSpec(const CCommand& command);
    // recorder_start's checks, then Start; whether a recording runs afterwards shows in `recording`.
    void StartFromConsole(const CCommand& command);

    // The capture-data sampler: appends one sample for the frame being captured. Runs on the
    // presenting thread under the capture lock, between Start's installation of it and Stop's
    // removal, which is what keeps capSamples consistent without a lock of its own.
    void TakeCapSample();

    // Whether the engine served every interface the module calls through; a console warning names
    // each one missing.
    bool HasInterfaces();
    // recorder_outdir as a full path; false after a console warning when the file system cannot find it.
    bool FindOutputDirectory(std::string& directory);
    // Whether a recording to `file` could start now, as far as can be known before any frame: the
    // output directory, the encoder, the capture-data file and the MP4 file. False after Start's
    // own messages.
    bool RecordingCouldStart(const std::string& file);
    // Stop's steps up to its event: true when the recording was saved.
    bool FinishRecording();
    // Ends the pending run, if any, and removes a waiting override script, so that no later demo launch
    // takes it.
    void DiscardScript();
    // The line that refuses a recorder_run while another one is pending, saying how to cancel that one.
    void RefuseWhileRunPending();

    std::string fileName;  // of the current or last recording, ".mp4" ensured
    std::string outDir;  // full path of recorder_outdir, taken at start
    std::int32_t fps = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool recording = false;
    std::int64_t startTime = 0;  // steady clock, nanoseconds
    AudioCapture audio{};
    kv::capture::VulkanCapture capture;

    kv::plugin::GuardedCommand<Recorder> startCommand;
    kv::plugin::GuardedCommand<Recorder> stopCommand;
    kv::plugin::GuardedCommand<Recorder> runCommand;
    kv::plugin::GuardedCommand<Recorder> progressCommand;
    kv::plugin::GuardedCommand<Recorder> specCommand;

    ConVar codecVar;
    ConVar fpsVar;
    ConVar qpVar;
    ConVar volumeVar;
    ConVar hideHudVar;
    ConVar escStopVar;
    ConVar capDataVar;
    ConVar outDirVar;

    std::vector<CapSample> capSamples;

    // The recorder_run whose start tick has not come yet; none otherwise.
    std::optional<PendingRun> run;

    kv::patch::Hook demoLaunchHook{};
    kv::patch::Hook demoStopHook{};
    kv::patch::Hook menuOpenedHook{};
};

extern Recorder g_Recorder;

// The engine's demo routines are the game's own code; the menu-opened handler is a virtual function
// of GameUI's interface and is called with the platform's member-call convention.
DETOUR_BINDING(DemoLaunch, Game, Recorder, void, void* engine, const char* demoFile);
DETOUR_BINDING(DemoStop, Game, Recorder, void, void* engine);
DETOUR_BINDING(MenuOpened, Platform, Recorder, void, IGameUI* gameUI);

// The address of GameUI's menu-opened handler (entry 6 of the interface's function table), or null
// without a GameUI interface.
void* GetMenuOpenedTarget();

// The first bytes of the engine's routines.
inline constexpr const char* kDemoLaunchPattern =
    "48 89 5C 24 08 48 89 74 24 10 48 89 7C 24 18 41 56 48 81 EC 20 02 00 00 48 8B 01 48 8B FA 4C 8B F1 FF 50 20";
inline constexpr const char* kDemoStopPattern =
    "40 53 48 83 EC 30 48 8B 01 48 8B D9 FF 50 30 84 C0 0F 84 ?? ?? ?? ?? 48 8B 0D ?? ?? ?? ?? 48 89 74 24 40 "
    "0F 29 74 24 20 48 8B 01 FF 50 20 48 8D 4B 08 E8 ?? ?? ?? ??";

}  // namespace kv::recorder
