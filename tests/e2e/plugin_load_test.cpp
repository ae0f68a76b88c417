// The plugin loaded by the host as the engine loads it. The console is sent into standard output
// here, so one pipe shows the event lines and the console writes in the order they happened.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host_process.h"
#include "support/full_regex.h"

namespace {

using kv::test::FullyMatches;
using testing::Contains;
using testing::ElementsAre;

const std::string kPrefix = "[ConColorMsg 0,153,153,255] [kelvarin] ";

// Runs the host on the plugin with the console merged into standard output; returns its lines.
HostRun RunPlugin(std::vector<std::string> switches, std::vector<std::string> lines = {})
{
    std::vector<std::string> args{"--plugin", KELVARIN_PLUGIN_PATH, "--game", KELVARIN_HOST_GAME_DIR, "--console-log",
                                  "-"};
    args.insert(args.end(), switches.begin(), switches.end());
    args.push_back("--");
    args.insert(args.end(), lines.begin(), lines.end());
    return RunHost(args, /*consoleToLog=*/false);
}

std::vector<std::string> EventLines(const std::vector<std::string>& lines)
{
    std::vector<std::string> events;
    for (const std::string& line : lines)
        if (line.starts_with("[kelvarin] ")) events.push_back(line);
    return events;
}

TEST(PluginLoad, ReportsBetweenTheEventLinesOnOnePipe)
{
    const HostRun run = RunPlugin({});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<std::string> lines = Lines(run.out);
    EXPECT_THAT(EventLines(lines),
                ElementsAre("[kelvarin] PLUGIN_LOADING", "[kelvarin] PLUGIN_LOADED", "[kelvarin] PLUGIN_UNLOADING",
                            "[kelvarin] PLUGIN_UNLOADED"));
    EXPECT_TRUE(ContainsInOrder(lines,
                                {
                                    "[kelvarin] PLUGIN_LOADING",
                                    kPrefix,
                                    "[Msg] Loading modules...\\n",
                                    "[kelvarin] PLUGIN_LOADED",
                                    "[kelvarin] PLUGIN_UNLOADING",
                                    kPrefix,
                                    "[Msg] Unloading modules...\\n",
                                    "[kelvarin] PLUGIN_UNLOADED",
                                }));
    // The summaries close each report, right before the next event line.
    auto loaded = std::find(lines.begin(), lines.end(), "[kelvarin] PLUGIN_LOADED");
    ASSERT_GE(loaded - lines.begin(), 2);
    EXPECT_EQ(*(loaded - 2), kPrefix);
    EXPECT_THAT(*(loaded - 1), FullyMatches(R"(\[Msg\] Loaded [0-9]+/[0-9]+ modules!\\n)"));
    auto unloaded = std::find(lines.begin(), lines.end(), "[kelvarin] PLUGIN_UNLOADED");
    ASSERT_GE(unloaded - lines.begin(), 2);
    EXPECT_EQ(*(unloaded - 2), kPrefix);
    EXPECT_THAT(*(unloaded - 1), FullyMatches(R"(\[Msg\] Unloaded [0-9]+ modules!\\n)"));
}

TEST(PluginLoad, RegistersItsConsoleObjectsWithTheEngine)
{
    const HostRun run = RunPlugin({}, {"panel_test_title_safe"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_THAT(Lines(run.out), Contains(testing::StartsWith("[ConMsg] \"panel_test_title_safe\" = ")));
}

// What a player sees on typing each of the plugin's console variables right after the load: its
// value, which is its default, and its help text.
TEST(PluginLoad, EveryConsoleVariableStartsAtItsDefaultWithItsHelpText)
{
    struct Variable {
        std::string name;
        std::string defaultValue;
        std::string help;
    };
    const std::vector<Variable> variables = {
        {"recorder_encoder_codec", "h264_vulkan", "Recording GPU encoder (h264_vulkan, hevc_vulkan, av1_vulkan)"},
        {"recorder_encoder_fps", "60", "Recording fps"},
        {"recorder_encoder_qp", "18",
         "Recording quality: the encoder's constant QP, 1 (finest) to 51; 0 and values outside record at the "
         "nearest, with a warning (av1_vulkan's quantiser index is 5 times the setting)"},
        {"recorder_encoder_volume", "0.25", "Recording volume"},
        {"recorder_opt_hidehud", "0", "Hide hud during recording"},
        {"recorder_opt_escstop", "0", "Opening menu stops the recording"},
        {"recorder_opt_capdata", "0", "Record additional data into captions"},
        {"recorder_outdir", "", "Recording output directory. Path is relative to the game exe"},
        {"demo_particlefix", "1", "Hides particles during demo skip"},
    };
    std::vector<std::string> typed;
    for (const Variable& variable : variables) typed.push_back(variable.name);
    const HostRun run = RunPlugin({}, typed);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<std::string> lines = Lines(run.out);
    for (const Variable& variable : variables) {
        SCOPED_TRACE(variable.name);
        const std::string shown = "[ConMsg] \"" + variable.name + "\" = \"" + variable.defaultValue + "\" ( def. \"" +
            variable.defaultValue + "\" )\\n";
        const auto at = std::find(lines.begin(), lines.end(), shown);
        ASSERT_NE(at, lines.end()) << "not registered, or not at its default";
        ASSERT_NE(at + 1, lines.end());
        EXPECT_EQ(*(at + 1), "[ConMsg]  - " + variable.help + "\\n");
    }
}

TEST(PluginFatal, NullEngineFactoryStopsBeforeAnythingElse)
{
    const HostRun run = RunPlugin({"--null-engine-factory"}, {"panel_test_title_safe"});
    EXPECT_EQ(run.exitCode, 1);  // the game's tier0 ends the process with status 1
    EXPECT_THAT(Lines(run.out), ElementsAre("[kelvarin] PLUGIN_LOADING", "[Error] factory is null"));
}

TEST(PluginFatal, NullClientFactoryStopsTheLoad)
{
    const HostRun run = RunPlugin({"--null-client-factory"}, {"panel_test_title_safe"});
    EXPECT_EQ(run.exitCode, 1);
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "[Error] gameClientFactory is null");
    EXPECT_THAT(EventLines(lines), ElementsAre("[kelvarin] PLUGIN_LOADING"));
    EXPECT_THAT(lines, testing::Not(Contains(testing::HasSubstr("modules"))));
}

// Every command and variable of the plugin reaches the engine through its console: without it the
// plugin refuses to load, naming it, registers nothing and loads no module, and the engine, as it does
// for a plugin that refuses, gives it no Unload.
TEST(PluginRefused, WithoutTheConsoleTheLoadIsRefusedNamingIt)
{
    const HostRun run = RunPlugin({"--withhold", "VEngineCvar004"}, {});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_THAT(run.err, testing::HasSubstr("did not load"));
    const std::vector<std::string> lines = Lines(run.out);
    EXPECT_THAT(EventLines(lines), ElementsAre("[kelvarin] PLUGIN_LOADING", "[kelvarin] PLUGIN_FAILED"));
    EXPECT_TRUE(ContainsInOrder(lines,
                                {"[kelvarin] PLUGIN_LOADING",
                                 "[ConWarning] kelvarin: the game does not serve the interface "
                                 "\"VEngineCvar004\"\\n",
                                 "[kelvarin] PLUGIN_FAILED"}));
    EXPECT_THAT(lines, Contains(FullyMatches(R"(\[Warning\] Plugin ".*" failed to load\\n)")));
    EXPECT_THAT(lines, testing::Not(Contains(testing::HasSubstr("modules"))));
}

struct DegradedCase {
    const char* name;
    std::vector<std::string> switches;
};

void PrintTo(const DegradedCase& c, std::ostream* os)
{
    *os << c.name;
}

class PluginDegradedTest : public testing::TestWithParam<DegradedCase> {};

TEST_P(PluginDegradedTest, LoadsAndUnloadsAllTheSame)
{
    const HostRun run = RunPlugin(GetParam().switches);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_THAT(EventLines(Lines(run.out)),
                ElementsAre("[kelvarin] PLUGIN_LOADING", "[kelvarin] PLUGIN_LOADED", "[kelvarin] PLUGIN_UNLOADING",
                            "[kelvarin] PLUGIN_UNLOADED"));
}

INSTANTIATE_TEST_SUITE_P(Environments, PluginDegradedTest,
                         testing::Values(DegradedCase{"WithoutReplay", {"--withhold", "EngineReplay001"}},
                                         DegradedCase{"WithoutGameUI", {"--without-gameui"}},
                                         DegradedCase{"SteamInitFails", {"--steam-init-fail"}},
                                         DegradedCase{"SteamVersionMissing",
                                                      {"--steam-missing", "SteamMatchMakingServers002"}},
                                         DegradedCase{"NoSteamLaunchOption", {"--cmdline", "-nosteam"}}),
                         [](const testing::TestParamInfo<DegradedCase>& info) { return std::string(info.param.name); });

// An engine interface the game does not serve keeps the modules that call through it from loading,
// with a message naming it, and their commands from running; the game plays on.
struct MissingInterfaceCase {
    const char* version;
    std::vector<std::string> refusedModules;
};

void PrintTo(const MissingInterfaceCase& c, std::ostream* os)
{
    *os << c.version;
}

class PluginMissingInterfaceTest : public testing::TestWithParam<MissingInterfaceCase> {};

TEST_P(PluginMissingInterfaceTest, RefusesTheModulesThatNeedIt)
{
    const MissingInterfaceCase& c = GetParam();
    const HostRun run = RunPlugin({"--withhold", c.version},
                                  {"recorder_run clip sample 100 400", "resolution_set 1000 700", "playdemo sample"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<std::string> lines = Lines(run.out);
    for (const std::string& module : c.refusedModules) {
        const std::string refusal =
            "[ConWarning] " + module + ": the game does not serve the interface \"" + c.version + "\"\\n";
        EXPECT_TRUE(ContainsInOrder(lines, {refusal, "[Warning] - " + module + "\\n", "[kelvarin] PLUGIN_LOADED"}));
    }
    EXPECT_THAT(lines, Contains(FullyMatches(R"(\[Msg\] Loaded [0-9]+/4 modules!\\n)")));
    // The demo played to its end, its particle effects included.
    EXPECT_THAT(lines, Contains("[ConMsg] Demo playback of sample.dem stopped at tick 600.\\n"));
    EXPECT_THAT(EventLines(lines),
                ElementsAre("[kelvarin] PLUGIN_LOADING", "[kelvarin] PLUGIN_LOADED", "[kelvarin] PLUGIN_UNLOADING",
                            "[kelvarin] PLUGIN_UNLOADED"));
}

INSTANTIATE_TEST_SUITE_P(
    Versions, PluginMissingInterfaceTest,
    testing::Values(MissingInterfaceCase{"VFileSystem022", {"Recorder"}},
                    MissingInterfaceCase{"EngineReplay001", {"Recorder"}},
                    MissingInterfaceCase{"VEngineClient014", {"DemoParticleFix", "Recorder", "Resolution"}}),
    [](const testing::TestParamInfo<MissingInterfaceCase>& info) { return std::string(info.param.version); });

}  // namespace

namespace {

// Every console object of the plugin, as the engine's console registry (the game's vstdlib) finds
// it by name.
const std::vector<std::string> kPluginConsoleObjects = {
    "recorder_start",          "recorder_stop",          "recorder_run",         "recorder_progress",
    "recorder_spec",           "recorder_encoder_codec", "recorder_encoder_fps", "recorder_encoder_qp",
    "recorder_encoder_volume", "recorder_opt_hidehud",   "recorder_opt_escstop", "recorder_opt_capdata",
    "recorder_outdir",         "demo_particlefix",       "resolution_set"};

std::string CheckLine(const std::vector<std::string>& names)
{
    std::string line = "cvar_check";
    for (const std::string& name : names) line += " " + name;
    return line;
}

std::vector<std::string> CheckReports(const std::vector<std::string>& lines)
{
    std::vector<std::string> reports;
    for (const std::string& line : lines)
        if (line.starts_with("[ConMsg] cvar_check: ")) reports.push_back(line);
    return reports;
}

// The game's client has the vgui controls' variables before the plugin registers its own of those
// names; the registry keeps the client's, and every object of the plugin after them is found too,
// also once the plugin is unloaded and loaded again.
TEST(PluginConsoleObjects, AllFoundInTheGamesRegistryAfterLoadAndAfterUnloadAndLoad)
{
    const std::vector<std::string> taken = {"panel_test_title_safe", "tf_debug_tabcontainer", "vgui_cache_res_files"};
    const HostRun run = RunPlugin({},
                                  {CheckLine(kPluginConsoleObjects), CheckLine(taken), "plugin_unload",
                                   CheckLine(kPluginConsoleObjects), std::string("plugin_load ") + KELVARIN_PLUGIN_PATH,
                                   CheckLine(kPluginConsoleObjects)});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<std::string> reports = CheckReports(Lines(run.out));
    const auto summary = [&](int index) {
        int seen = -1;
        for (const std::string& report : reports)
            if (report.find(" of ") != std::string::npos && ++seen == index) return report;
        return std::string();
    };
    EXPECT_EQ(summary(0), "[ConMsg] cvar_check: 15 of 15 found\\n");
    EXPECT_EQ(summary(1), "[ConMsg] cvar_check: 3 of 3 found\\n");
    EXPECT_EQ(summary(2), "[ConMsg] cvar_check: 0 of 15 found\\n");
    EXPECT_EQ(summary(3), "[ConMsg] cvar_check: 15 of 15 found\\n");
    // The taken names answer with the client's variables, not the plugin's.
    const auto moduleOf = [&](const std::string& name) {
        const std::string head = "[ConMsg] cvar_check: \"" + name + "\" ";
        for (const std::string& report : reports)
            if (report.starts_with(head)) return report.substr(report.find("module "));
        return std::string("(not found)");
    };
    for (const std::string& name : taken) EXPECT_NE(moduleOf(name), moduleOf("recorder_start")) << name;
}

// The engine dispatches a command with its own split of the line: the plugin reads the arguments in
// place.
TEST(PluginConsoleObjects, ACommandReadsTheArgumentsTheEngineSplit)
{
    const HostRun run = RunPlugin({}, {"resolution_set 1280 720"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_THAT(Lines(run.out), Contains("[ConMsg] Video mode 1280x720 windowed\\n"));
}

}  // namespace
