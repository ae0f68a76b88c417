#include "recorder/recorder.h"

#include "GameUI/IGameUI.h"
#include "cdll_int.h"
#include "patch/detour_exit.h"
#include "patch/pattern_scanner.h"
#include "plugin/detour_report.h"
#include "plugin/interfaces.h"
#include "plugin/log.h"
#include "plugin/required_interfaces.h"
#include "recorder/demo_script.h"
#include "tier2/tier2.h"

namespace kv::recorder {

using kv::patch::FindPattern;
using plugin::g_EngineClient;
using plugin::g_EngineReplay;
using plugin::g_EntityList;
using plugin::g_GameUI;
using plugin::PrintEvent;

namespace {

constexpr int kMenuOpenedSlot = 6;
constexpr int kConsoleFlags = FCVAR_DONTRECORD;
constexpr int kHiddenConsoleFlags = FCVAR_DONTRECORD | FCVAR_HIDDEN;

constexpr const char* kDemoLaunchRoutine = "the engine's demo launch";
constexpr const char* kDemoStopRoutine = "the engine's demo stop";
constexpr const char* kMenuOpenedRoutine = "GameUI's menu-opened handler";

void RemoveScriptFile()
{
    if (g_FileSystem->FileExists(kOverrideScript, "MOD")) g_FileSystem->RemoveFile(kOverrideScript, "MOD");
}

}  // namespace

Recorder::Recorder()
    : startCommand(this, "recorder_start", &Recorder::CmdStart, "Starts recording", kConsoleFlags),
      stopCommand(this, "recorder_stop", &Recorder::CmdStop, "Stops recording", kConsoleFlags),
      runCommand(this, "recorder_run", &Recorder::CmdRun, "Starts demo and records a specific range", kConsoleFlags),
      progressCommand(this, "recorder_progress", &Recorder::CmdProgress, "", kHiddenConsoleFlags),
      specCommand(this, "recorder_spec", &Recorder::CmdSpec, "", kHiddenConsoleFlags),
      codecVar("recorder_encoder_codec", "h264_vulkan", kConsoleFlags,
               "Recording GPU encoder (h264_vulkan, hevc_vulkan, av1_vulkan)"),
      fpsVar("recorder_encoder_fps", "60", kConsoleFlags, "Recording fps"),
      qpVar("recorder_encoder_qp", "18", kConsoleFlags,
            "Recording quality: the encoder's constant QP, 1 (finest) to 51; 0 and values outside record at the "
            "nearest, with a warning (av1_vulkan's quantiser index is 5 times the setting)"),
      volumeVar("recorder_encoder_volume", "0.25", kConsoleFlags, "Recording volume"),
      hideHudVar("recorder_opt_hidehud", "0", kConsoleFlags, "Hide hud during recording"),
      escStopVar("recorder_opt_escstop", "0", kConsoleFlags, "Opening menu stops the recording"),
      capDataVar("recorder_opt_capdata", "0", kConsoleFlags, "Record additional data into captions"),
      outDirVar("recorder_outdir", "", kConsoleFlags, "Recording output directory. Path is relative to the game exe")
{}

Recorder::~Recorder() = default;

const char* Recorder::GetName()
{
    return "Recorder";
}

bool Recorder::HasInterfaces()
{
    return kv::plugin::HasInterfaces(GetName(),
                                     {{g_EngineClient, "VEngineClient014"},
                                      {g_EngineReplay, "EngineReplay001"},
                                      {g_FileSystem, "VFileSystem022"},
                                      {g_EntityList, "VClientEntityList003"}});
}

bool Recorder::Load()
{
    // Checked before anything is installed: the detours and commands call through every one of them.
    if (!HasInterfaces()) return false;
    // A script left by a run whose demo never launched would be taken by the next demo launch.
    DiscardScript();

    if (!InstallDetours(FindPattern("engine.dll", kDemoLaunchPattern, 0, 0),
                        FindPattern("engine.dll", kDemoStopPattern, 0, 0)))
        return false;
    if (!capture.Init()) return false;
    return kv::plugin::DetourInPlace(GetName(), audio.Init());
}

bool Recorder::InstallDetours(void* demoLaunch, void* demoStop)
{
    using kv::plugin::DetourInPlace;
    if (!DetourInPlace(GetName(), kDemoLaunchRoutine,
                       InstallHook<DemoLaunchDetour>(demoLaunchHook, demoLaunch, &Recorder::OnDemoLaunch, this)))
        return false;
    if (!DetourInPlace(GetName(), kDemoStopRoutine,
                       InstallHook<DemoStopDetour>(demoStopHook, demoStop, &Recorder::OnDemoStop, this)))
        return false;
    return DetourInPlace(
        GetName(), kMenuOpenedRoutine,
        InstallHook<MenuOpenedDetour>(menuOpenedHook, GetMenuOpenedTarget(), &Recorder::OnMenuOpened, this));
}

void Recorder::Unload()
{
    // The engine's and GameUI's threads leave the demo and menu detours first: they start and stop
    // recordings, and so reach the captures and the script shut down below.
    using kv::plugin::ReportDetourRemoval;
    ReportDetourRemoval(GetName(), kDemoLaunchRoutine, demoLaunchHook.Disable());
    ReportDetourRemoval(GetName(), kDemoStopRoutine, demoStopHook.Disable());
    ReportDetourRemoval(GetName(), kMenuOpenedRoutine, menuOpenedHook.Disable());
    kv::patch::WaitForDetourCallsToLeave({&demoLaunchHook, &demoStopHook, &menuOpenedHook});
    // A recording still running is finished by the captures' own shutdowns; Stop's other steps (the
    // capture-data file, the engine variables, the summary and RECORDER_STOP) do not run.
    ReportDetourRemoval(GetName(), audio.Shutdown());
    capture.Shutdown();
    // A run's script serves that run only, within this load of the plugin.
    if (g_FileSystem) DiscardScript();
}

void Recorder::DiscardScript()
{
    run.reset();
    RemoveScriptFile();
}

void Recorder::OnDemoLaunch(void* engine, const char* demoFile)
{
    PrintEvent("DEMO_LAUNCH");
    const auto launch = DemoLaunchDetour::Original(demoLaunchHook);
    // Whichever demo launches ends a run still waiting for its demo, unless it is that demo: the script
    // serves one launch, and only that of its own demo. Any other demo plays as it would without the
    // plugin, and so does a demo launched while the run's demo plays, also when the test could not be
    // made.
    bool forTheRun = false;
    kv::plugin::RunGuarded(kDemoLaunchRoutine, [&] {
        forTheRun = run && !run->launched && kv::recorder::IsScriptDemo(demoFile ? demoFile : "", run->demo) &&
            g_FileSystem->FileExists(kOverrideScript, "MOD");
    });
    if (!forTheRun) {
        DiscardScript();
        launch(engine, demoFile);
        return;
    }
    // The engine reads "<demo>.vdm" for the demo it launches: naming the override demo makes it read
    // the script recorder_run wrote.
    launch(engine, kOverrideDemo);
    RemoveScriptFile();
    if (run) run->launched = true;
}

void Recorder::OnDemoStop(void* engine)
{
    // A run whose demo stops before its start tick ends with it. (A run still waiting for its launch
    // does not: the engine stops the demo that plays before it launches the run's.)
    if (run && run->launched) run.reset();
    // The recording ends, and the events go out, before the engine's own stop code runs. Stop lets no
    // exception out.
    if (g_EngineClient->IsPlayingDemo()) {
        if (recording) Stop();
        PrintEvent("DEMO_EXIT");
    }
    DemoStopDetour::Original(demoStopHook)(engine);
}

void Recorder::OnMenuOpened(IGameUI* gameUI)
{
    if (recording && escStopVar.GetInt() != 0) Stop();
    // GameUI's own handler still runs, so the menu opens as it would without the plugin.
    MenuOpenedDetour::Original(menuOpenedHook)(gameUI);
}

void* GetMenuOpenedTarget()
{
    if (!g_GameUI) return nullptr;
    void* const* table = *reinterpret_cast<void* const* const*>(g_GameUI);
    return table[kMenuOpenedSlot];
}

}  // namespace kv::recorder
