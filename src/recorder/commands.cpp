// The recorder's console commands, except recorder_run (demo_run.cpp).
#include <cstdio>

#include "cdll_int.h"
#include "plugin/interfaces.h"
#include "plugin/log.h"
#include "recorder/console_args.h"
#include "recorder/output_names.h"
#include "recorder/recorder.h"
#include "tier0/dbg.h"

namespace kv::recorder {

using plugin::g_EngineClient;
using plugin::PrintEvent;

namespace {

constexpr std::size_t kCommandBuffer = 256;

}  // namespace

void Recorder::CmdStart(const CCommand& command)
{
    // The start tick of the run whose demo plays has come: its script has nothing more to wait for.
    if (run && run->launched) run.reset();
    StartFromConsole(command);
    // A program that asked for a recording, by hand or through a run's script at its start tick, learns
    // that none started in the word of a recording not saved. "Already recording!" leaves the running
    // recording to tell its own end.
    if (!recording) PrintEvent("RECORDER_FAILED");
}

void Recorder::StartFromConsole(const CCommand& command)
{
    if (!HasInterfaces()) return;
    const CCommand args = ReTokenize(command);
    if (args.ArgC() != 2) {
        ConMsg("Usage:  recorder_start <filename>\n");
        return;
    }
    if (!g_EngineClient->IsPlayingDemo()) {
        ConWarning("Not in a demo!\n");
        return;
    }
    if (recording) {
        ConWarning("Already recording!\n");
        return;
    }
    if (const std::string problem = RecordingNameProblem(args.Arg(1)); !problem.empty()) {
        ConWarning("Invalid file name \"%s\": %s!\n", args.Arg(1), problem.c_str());
        return;
    }
    Start(args.Arg(1));
}

void Recorder::CmdStop(const CCommand&)
{
    // A run whose demo never launched (the engine could not play it) would refuse every later run: this
    // is the way to end it.
    if (!recording && run && !run->launched) {
        ConMsg("Cancelled the recorder_run waiting for %s to launch\n", run->demo.c_str());
        DiscardScript();
        return;
    }
    if (!recording) {
        ConWarning("Not recording!\n");
        return;
    }
    Stop();
}

void Recorder::CmdProgress(const CCommand& command)
{
    if (!HasInterfaces()) return;
    // The engine's own split: the demo action script only ever passes a number here.
    if (command.ArgC() != 2 || !g_EngineClient->IsPlayingDemo()) return;
    if (recording) {
        PrintEvent("RECORDER_PROGRESS_%s", command.Arg(1));
        return;
    }
    // Progress 0 comes from the script's first action, before the skip to the start tick.
    if (ToInt(command.Arg(1)) == 0) PrintEvent("DEMO_SKIP");
}

void Recorder::CmdSpec(const CCommand& command)
{
    if (!HasInterfaces()) return;
    const CCommand args = ReTokenize(command);
    // A run's start action names no player: the one its recorder_run kept, whole, blanks and all.
    const bool runsPlayer = args.ArgC() < 2 && run && run->launched && !run->player.empty();
    if ((args.ArgC() < 2 && !runsPlayer) || !g_EngineClient->IsPlayingDemo()) return;
    const char* player = runsPlayer ? run->player.c_str() : args.Arg(1);
    // The player goes inside double quotes on an engine command line: a quote of its own, or a line
    // break, would let it add commands of its own.
    if (!IsQuotableArgument(player)) {
        ConWarning("Invalid player \"%s\": double quotes and control characters are not allowed!\n", player);
        return;
    }
    char line[kCommandBuffer];
    std::snprintf(line, sizeof(line), "spec_mode 4; spec_player \"%s\"", player);
    g_EngineClient->ClientCmd_Unrestricted(line);
}

}  // namespace kv::recorder
