/*
 * Builds the recorder's test world and takes it down again. The constructor resets the shared fake
 * capture, roots the file system at the temporary MOD folder and feeds the demo player's commands
 * into the console. It then publishes the engine objects through the global interface pointers and
 * sends console writes to standard output while capturing it. Only after that does it create the
 * Recorder and put its detours on the host's demo routines. The destructor unloads the recorder
 * before clearing those globals, and TakeOutput hands back captured lines while keeping them for
 * the failure transcript.
 */
#include "support/recorder_world.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "demo_file.h"
#include "engine/console/console_output.h"
#include "plugin/interfaces.h"
#include "tier1/tier1.h"
#include "tier2/tier2.h"

using namespace kv::recorder;
using namespace kv::plugin;
using namespace kv::sdk;

namespace {

// Console writes go to standard output as the host's console log shows them, so they interleave with
// the event lines exactly as they happened.
void ConsoleToStandardOutput(SpewChannel channel, const Color* color, const char* text)
{
    const std::string line = kv::host::FormatConsoleWrite(channel, color, text ? text : "");
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

}  // namespace

// Kept out of line so the handler has a body of its own for the recorder's menu-opened detour to
// sit on.
__attribute__((noinline)) void CountingGameUI::OnMenuOpened()
{
    ++opened;
    ConMsg("GameUI: menu opened (%d)\n", opened);
}

RecorderWorld::RecorderWorld()
    : m_engineClient(m_console, m_demo, m_video), m_engineReplay(m_fileSystem),
      m_gameUIHideCommand(this, "gameui_hide", &RecorderWorld::CmdGameUIHide, "Hides the game UI")
{
    // TheFakeCapture is a function-level static shared by every test, so settings, calls and
    // frames from an earlier test are cleared here.
    TheFakeCapture() = FakeCapture{};
    m_fileSystem.SetRoot(m_mod.Path());
    m_demo.SetFileSystem(&m_fileSystem);
    m_demo.SetCommandSink([this](std::string_view text) { m_console.AddText(text); });

    // cvar must be set before ConVar_Register; with it null nothing registers, as the console
    // tests show.
    cvar = m_console.Cvar();
    ConVar_Register(0, nullptr);
    g_FileSystem = &m_fileSystem;
    g_EngineClient = &m_engineClient;
    g_EngineReplay = &m_engineReplay;
    g_EntityList = &m_entities;
    g_GameUI = &m_gameUI;

    SetSpewChannelSink(&ConsoleToStandardOutput);
    // Capture starts after the sink is in place and before the Recorder exists, so the recorder's
    // own console writes land in the transcript.
    testing::internal::CaptureStdout();

    m_recorder = std::make_unique<Recorder>();
    EXPECT_TRUE(RecorderProbe::InstallDetours(*m_recorder, reinterpret_cast<void*>(&HostDemoLaunch),
                                              reinterpret_cast<void*>(&HostDemoStop)));
}

RecorderWorld::~RecorderWorld()
{
    // Unloaded first, while the interface pointers and the console it may use are still set; the
    // globals are cleared only afterwards.
    m_recorder->Unload();
    m_recorder.reset();
    // Ends the capture begun in the constructor or by the last TakeOutput.
    m_transcript += testing::internal::GetCapturedStdout();
    // Failure messages of the test were captured with everything else: show the whole run.
    if (testing::Test::HasFailure())
        std::fprintf(stderr, "---- standard output of the test ----\n%s----\n", m_transcript.c_str());
    SetSpewChannelSink(nullptr);
    g_GameUI = nullptr;
    g_EntityList = nullptr;
    g_EngineReplay = nullptr;
    g_EngineClient = nullptr;
    g_FileSystem = nullptr;
    ConVar_Unregister();
    cvar = nullptr;
}

void RecorderWorld::WriteDemo(const std::string& fileName, int ticks) const
{
    WriteDemoFile(Mod() / fileName, ticks);
}

void RecorderWorld::Run(std::string_view text)
{
    m_console.AddText(text);
    m_console.ExecuteBuffer();
}

void RecorderWorld::PlayDemoToEnd()
{
    // The loop ends only when the demo stops, for example through the end action's "stopdemo"; a
    // script with no end keeps it running for as long as the demo plays.
    while (m_demo.IsPlaying()) {
        // Runs the commands the demo actions queued through the command sink, before the next tick
        // plays.
        m_console.ExecuteBuffer();
        m_demo.Frame(m_demo.TickInterval());  // one tick a frame: these tests do not follow game time
        // The frame may have ended playback, so entities are moved only while the demo still
        // plays.
        if (m_demo.IsPlaying()) m_entities.Simulate(m_demo.Tick(), m_view.SpectatedPlayer().c_str());
        // The fake counts a frame only while its recording flag is set.
        capture().CaptureFrame();
    }
    // One last run for whatever the final frame queued.
    m_console.ExecuteBuffer();
}

void RecorderWorld::OpenMenu()
{
    // Goes through the global interface pointer as the engine would, so the call reaches whatever
    // now sits on OnMenuOpened.
    IGameUI* gameUI = g_GameUI;
    gameUI->OnMenuOpened();
}

std::vector<std::string> RecorderWorld::TakeOutput()
{
    const std::string output = testing::internal::GetCapturedStdout();
    // Capture restarts at once, so no output is lost between calls.
    testing::internal::CaptureStdout();
    m_transcript += output;
    std::istringstream text(output);
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
}

int RecorderWorld::IntVar(const char* name)
{
    const ConVar* var = m_console.Cvar()->FindVar(name);
    // A missing variable records a failure but returns a value, so the test goes on.
    if (!var) ADD_FAILURE() << "the engine has no variable " << name;
    return var ? var->GetInt() : 0;
}

std::string RecorderWorld::StringVar(const char* name)
{
    const ConVar* var = m_console.Cvar()->FindVar(name);
    if (!var) ADD_FAILURE() << "the engine has no variable " << name;
    return var ? var->GetString() : "";
}
