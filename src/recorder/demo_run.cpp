// recorder_run: records one tick range of a demo through a demo action script.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <string>

#include "cdll_int.h"
#include "plugin/interfaces.h"
#include "recorder/console_args.h"
#include "recorder/demo_script.h"
#include "recorder/output_names.h"
#include "recorder/recorder.h"
#include "replay/ienginereplay.h"
#include "tier0/dbg.h"
#include "tier2/tier2.h"

namespace kv::recorder {

using plugin::g_EngineClient;
using plugin::g_EngineReplay;

namespace {

constexpr int kMinimumStartTick = 10;
constexpr int kMinimumRange = 100;  // the range must be longer than this
constexpr std::size_t kCommandBuffer = 256;

bool HasBlank(std::string_view text)
{
    return std::any_of(text.begin(), text.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
}

// The names end up unquoted inside the script's command text (and the demo name on a console line):
// a name that could change what the script or that line runs is refused before anything is written.
// A file name with a blank would reach recorder_start as several arguments and record nothing.
bool NamesAreSafe(const char* file, const char* demo, const char* player)
{
    if (const std::string problem = RecordingNameProblem(file); !problem.empty()) {
        ConWarning("Invalid file name \"%s\": %s!\n", file, problem.c_str());
        return false;
    }
    if (!IsScriptSafe(file) || HasBlank(file)) {
        ConWarning("Invalid file name \"%s\": blanks, double quotes, semicolons and control characters are not "
                   "allowed!\n",
                   file);
        return false;
    }
    if (const std::string problem = FileNameProblem(demo, kGameFolder); !problem.empty()) {
        ConWarning("Invalid demo name \"%s\": %s!\n", demo, problem.c_str());
        return false;
    }
    if (!IsScriptSafe(demo)) {
        ConWarning("Invalid demo name \"%s\": double quotes, semicolons and control characters are not allowed!\n",
                   demo);
        return false;
    }
    if (!IsScriptSafe(player)) {
        ConWarning("Invalid player \"%s\": double quotes, semicolons and control characters are not allowed!\n",
                   player);
        return false;
    }
    return true;
}

// The player is not written into the script: recorder_spec without a name spectates the one the run
// keeps, which may hold blanks the script's text cannot quote.
std::string StartCommands(bool spectates, bool hudStaysHidden, const std::string& file)
{
    std::string commands;
    if (spectates) commands += "recorder_spec; ";
    if (!hudStaysHidden) commands += "cl_drawhud 1; ";
    return commands + "recorder_start " + file;
}

}  // namespace

void Recorder::RefuseWhileRunPending()
{
    if (run->launched)
        ConWarning("A recorder_run is playing %s up to its start tick (stopdemo cancels it)!\n", run->demo.c_str());
    else
        ConWarning("A recorder_run is waiting for %s to launch (recorder_stop cancels it)!\n", run->demo.c_str());
}

void Recorder::CmdRun(const CCommand& command)
{
    if (!HasInterfaces()) return;
    const CCommand args = ReTokenize(command);
    if (args.ArgC() < 5) {
        ConMsg("Usage:  recorder_run <filename> <demo> <start tick> <end tick> (<player name>/<steam id>)\n");
        return;
    }
    if (recording) {
        ConWarning("Already recording!\n");
        return;
    }
    // A second script would replace the first's before its demo has taken it, or the first's demo would
    // launch without one: both runs would record nothing.
    if (run) {
        RefuseWhileRunPending();
        return;
    }
    const char* typedDemo = args.Arg(2);
    const char* player = args.ArgC() >= 6 ? args.Arg(5) : "";
    if (!NamesAreSafe(args.Arg(1), typedDemo, player)) return;

    const std::string file = EnsureExtension(args.Arg(1), ".mp4");
    const std::string demo = EnsureExtension(typedDemo, ".dem");
    if (!g_FileSystem->FileExists(demo.c_str(), "MOD")) {
        ConWarning("Demo file \"%s\" not found!\n", demo.c_str());
        return;
    }
    demoheader_t header{};
    g_EngineReplay->ReadDemoHeader(demo.c_str(), header);
    const int tickCount = header.playback_ticks;

    const int start = std::max(ToInt(args.Arg(3)), kMinimumStartTick);
    const int end = std::min(ToInt(args.Arg(4)), tickCount);
    if (static_cast<std::int64_t>(end) - start <= kMinimumRange) {
        ConWarning("Invalid tick range!\n");
        return;
    }

    // The demo played is the file checked above, not the name as typed: the engine completes a name
    // that has some other extension in its own way, and would play another file or none.
    char playdemo[kCommandBuffer];
    const int lineLength = std::snprintf(playdemo, sizeof(playdemo), "playdemo \"%s\"", demo.c_str());
    if (lineLength < 0 || static_cast<std::size_t>(lineLength) >= sizeof(playdemo)) {
        ConWarning("Invalid demo name \"%s\": the name is too long!\n", demo.c_str());
        return;
    }
    // What would keep the recording from starting is told now, not after the demo has played to the
    // start tick for nothing.
    if (!RecordingCouldStart(file)) return;

    FileHandle_t script = g_FileSystem->Open(kOverrideScript, "w", "MOD");
    if (!script) {
        ConWarning("Failed to create override vdm file!\n");
        return;
    }
    const std::string text =
        BuildDemoScript(start, end, StartCommands(*player != '\0', hideHudVar.GetInt() != 0, file));
    g_FileSystem->Write(text.data(), static_cast<int>(text.size()), script);
    g_FileSystem->Close(script);

    run = PendingRun{demo, file, player};
    g_EngineClient->ClientCmd_Unrestricted(playdemo);
}

}  // namespace kv::recorder
