// The host driving a plugin of the tests' own: every path through the engine factory, the client
// factory, GameUI, Steam and the command line, the engine's console, and the host's failures.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <filesystem>
#include <string>
#include <vector>

#include "demo_file.h"
#include "host_process.h"
#include "support/full_regex.h"
#include "temp_directory.h"

namespace {

using testing::Contains;
using testing::HasSubstr;

// Builds the host's arguments as plugin, game folder, switches, then "--" and the console lines
// after it. For example, switches {"--withhold", "X"} and lines {"bogus"} give --plugin P --game G
// --withhold X -- bogus.
std::vector<std::string> FakeHostArgs(std::vector<std::string> switches, std::vector<std::string> lines = {},
                                      const std::string& game = KELVARIN_HOST_GAME_DIR)
{
    std::vector<std::string> args{"--plugin", KELVARIN_FAKE_PLUGIN_PATH, "--game", game};
    args.insert(args.end(), switches.begin(), switches.end());
    args.push_back("--");
    args.insert(args.end(), lines.begin(), lines.end());
    return args;
}

// There are 16 versions here, matching "distinct objects 16" below, so each version the plugin
// asks for is served by a different object.
const char* const kEngineVersions[] = {
    "VCLIENTENGINETOOLS001",  "VEngineClient014",       "VENGINETOOL003",       "GAMEEVENTSMANAGER002",
    "VModelInfoClient006",    "VEngineRenderView014",   "VMaterialSystem082",   "ShaderApi030",
    "VFileSystem022",         "VDebugOverlay003",       "EngineTraceClient003", "SpatialPartition001",
    "ClientRenderTargets001", "StaticPropMgrClient004", "EngineReplay001",      "VEngineCvar004",
};

TEST(HostLaunch, ServesEveryInterfaceThePluginAsksForAndUnloadsIt)
{
    // The echo output "[a][:][b][c d]" shows that the console splits a colon off as its own token
    // and keeps a quoted "c d" as one argument.
    const HostRun run = RunHost(FakeHostArgs({}, {"fake_echo a:b \"c d\""}));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<std::string> out = Lines(run.out);
    for (const char* version : kEngineVersions)
        EXPECT_THAT(out, Contains(std::string("fake: engine ") + version + " served rc=0"));
    // Other lines may come between these; only their order is checked.
    EXPECT_TRUE(ContainsInOrder(out,
                                {
                                    "fake: load",
                                    "fake: server factory given",
                                    "fake: engine distinct objects 16",
                                    "fake: console connected, file system connected",
                                    "fake: gameinfo.txt in MOD 1",
                                    "fake: screen 1280x720 local player 1 playing demo 0",
                                    "fake: video modes 8, count before the first 8",
                                    "fake: client VClient017 served",
                                    "fake: client VClientEntityList003 served",
                                    "fake: client VClientPrediction001 served",
                                    "fake: client ClientLeafSystem002 served",
                                    "fake: client entity 1 present",
                                    "fake: gameui served",
                                    "fake: steam SteamMatchMakingServers002 served",
                                    "fake: launch option -nosteam absent",
                                    "fake: echo [a][:][b][c d]",
                                    "fake: unload",
                                }));
    // Standard output is the plugin's alone.
    for (const std::string& line : out) EXPECT_THAT(line, testing::StartsWith("fake: "));
}

TEST(HostLaunch, WithheldVersionsAreNotServed)
{
    // Withholding two of the 16 versions makes each of them come back null with return code 1, and
    // the distinct count drops to 14.
    const HostRun run = RunHost(FakeHostArgs({"--withhold", "EngineReplay001", "--withhold", "VDebugOverlay003"}));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<std::string> out = Lines(run.out);
    EXPECT_THAT(out, Contains("fake: engine EngineReplay001 null rc=1"));
    EXPECT_THAT(out, Contains("fake: engine VDebugOverlay003 null rc=1"));
    EXPECT_THAT(out, Contains("fake: engine distinct objects 14"));
    EXPECT_THAT(out, Contains("fake: unload"));
}

struct SwitchCase {
    const char* name;
    std::vector<std::string> switches;
    std::string expected;
};

// Gives gtest the case's name to print instead of a dump of the struct's bytes.
void PrintTo(const SwitchCase& c, std::ostream* os)
{
    *os << c.name;
}

class HostSwitchTest : public testing::TestWithParam<SwitchCase> {};

TEST_P(HostSwitchTest, ChangesWhatThePluginFinds)
{
    const HostRun run = RunHost(FakeHostArgs(GetParam().switches));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The switch's effect must show before the unload, so the plugin found it while loaded.
    EXPECT_TRUE(ContainsInOrder(Lines(run.out), {GetParam().expected, "fake: unload"}));
}

// The lambda makes each case's name the test's name.
INSTANTIATE_TEST_SUITE_P(
    Switches, HostSwitchTest,
    testing::Values(SwitchCase{"NullClientFactory", {"--null-client-factory"}, "fake: client factory null"},
                    SwitchCase{"WithoutGameUI", {"--without-gameui"}, "fake: gameui missing"},
                    SwitchCase{"SteamInitFails", {"--steam-init-fail"}, "fake: steam init failed"},
                    SwitchCase{"SteamVersionMissing",
                               {"--steam-missing", "SteamMatchMakingServers002"},
                               "fake: steam SteamMatchMakingServers002 null"},
                    SwitchCase{
                        "LaunchOptions", {"--cmdline", "-windowed -nosteam"}, "fake: launch option -nosteam present"}),
    [](const testing::TestParamInfo<SwitchCase>& info) { return std::string(info.param.name); });

TEST(HostLaunch, NullEngineFactoryReachesThePlugin)
{
    const HostRun run = RunHost(FakeHostArgs({"--null-engine-factory"}));
    // The fake refuses to load without a factory; the engine then gives it no Unload.
    EXPECT_EQ(run.exitCode, 1);
    // Only these two lines appear, with no "fake: unload", because the plugin that failed to load
    // is never unloaded.
    EXPECT_EQ(Lines(run.out), (std::vector<std::string>{"fake: load", "fake: engine factory null"}));
    // The whole console line must match. The raw string's "\\n" matches a literal backslash and n,
    // as the log writes each line feed escaped.
    EXPECT_THAT(run.console, Contains(kv::test::FullyMatches(R"(\[Warning\] Plugin ".*" failed to load\\n)")));
    EXPECT_THAT(run.err, HasSubstr("did not load"));
}

struct FailureCase {
    const char* name;
    std::vector<std::string> args;
    int exitCode;
    std::string message;  // in the console, or on stderr for usage errors
};

void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}

class HostFailureTest : public testing::TestWithParam<FailureCase> {};

// A path as the host's console log shows it. Windows makes "/nonexistent/..." absolute on the current
// drive with its own separator, and the log writes each backslash escaped.
std::string AsLogged(const std::string& path)
{
#ifdef _WIN32
    // Each backslash of the absolute path is doubled to match the escaped form in the log.
    std::string logged;
    for (char c : std::filesystem::absolute(path).string())
        logged += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return logged;
#else
    return path;
#endif
}

TEST_P(HostFailureTest, ExitsWithAClearMessage)
{
    // The arguments go to the host as they are, without FakeHostArgs, so that usage errors can
    // leave out --plugin or a value.
    const HostRun run = RunHost(GetParam().args);
    EXPECT_EQ(run.exitCode, GetParam().exitCode);
    // Usage errors report on stderr and load failures report in the console, so the message is
    // searched for in both joined together.
    std::string everything = run.err;
    for (const std::string& line : run.console) everything += line + "\n";
    EXPECT_THAT(everything, HasSubstr(GetParam().message));
    // Nothing may reach standard output, since only the plugin writes there and no case gets it to
    // run a command.
    EXPECT_EQ(run.out, "");
}

// Load failures exit with 1 and usage errors exit with 2.
INSTANTIATE_TEST_SUITE_P(
    Failures, HostFailureTest,
    testing::Values(
        FailureCase{"PluginMissing",
                    {"--plugin", "/nonexistent/kelvarin.so", "--game", KELVARIN_HOST_GAME_DIR},
                    1,
                    "[Warning] Unable to load plugin \"" + AsLogged("/nonexistent/kelvarin.so") + "\""},
        FailureCase{"PluginWithoutInterface",
                    {"--plugin", KELVARIN_HOST_CLIENT_PATH, "--game", KELVARIN_HOST_GAME_DIR},
                    1,
                    "does not serve ISERVERPLUGINCALLBACKS003 (return code 1)"},
        FailureCase{"GameFolderMissing",
                    {"--plugin", KELVARIN_FAKE_PLUGIN_PATH, "--game", "/nonexistent/game"},
                    1,
                    "[Warning] Game folder \"" + AsLogged("/nonexistent/game") + "\" not found"},
        FailureCase{"PluginNotGiven", {"--game", KELVARIN_HOST_GAME_DIR}, 2, "--plugin and --game are required"},
        FailureCase{"UnknownOption",
                    {"--plugin", KELVARIN_FAKE_PLUGIN_PATH, "--game", KELVARIN_HOST_GAME_DIR, "--bogus"},
                    2,
                    "unknown option --bogus"},
        FailureCase{
            "OptionWithoutValue", {"--plugin", KELVARIN_FAKE_PLUGIN_PATH, "--game"}, 2, "--game needs a value"}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST(HostConsole, RunsEngineAndPluginCommandsInOrder)
{
    // Semicolons split a line into commands run in turn. The command that fake_clientcmd queues
    // runs only after "fake_echo direct", which is why "[direct]" comes before "[queued]" below.
    const HostRun run = RunHost(FakeHostArgs({},
                                             {
                                                 "mat_setvideomode 1920 1080 1; fake_screen",
                                                 "fake_clientcmd fake_echo queued; fake_echo direct",
                                                 "fps_max 0; fps_max",
                                                 "fake_setvar host_framerate 60",
                                                 "fake_setvar no_such_var 1",
                                                 "gameui_activate; gameui_activate",
                                                 "bogus",
                                             }));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(ContainsInOrder(Lines(run.out),
                                {
                                    "fake: screen 1920x1080",
                                    "fake: queued fake_echo queued",
                                    "fake: echo [direct]",
                                    "fake: echo [queued]",
                                    "fake: host_framerate is 60",
                                    "fake: no_such_var is ",
                                }));
    // "fps_max" without a value prints its value and its default. An unknown variable gives a
    // warning and reads as empty. Each gameui_activate raises the opened count by one.
    EXPECT_TRUE(ContainsInOrder(run.console,
                                {
                                    "[ConMsg] \"fps_max\" = \"0\" ( def. \"300\" )\\n",
                                    "[Warning] ConVarRef no_such_var doesn't point to an existing ConVar\\n",
                                    "[ConMsg] GameUI: menu opened (1)\\n",
                                    "[ConMsg] GameUI: menu opened (2)\\n",
                                    "[ConMsg] Unknown command \"bogus\"\\n",
                                }));
}

TEST(HostConsole, HasTheEngineVariablesAndCommandsThePluginUses)
{
    // Each variable typed alone must print its value below. The commands are typed without
    // arguments and must only avoid "Unknown command".
    const char* const variables[] = {"fps_max",       "mat_queue_mode",    "host_framerate", "engine_no_focus_sleep",
                                     "snd_mix_async", "snd_noextraupdate", "cl_drawhud"};
    const char* const commands[] = {"gameui_hide",   "playdemo", "spec_mode",       "spec_player",
                                    "demo_gototick", "stopdemo", "mat_setvideomode"};
    std::vector<std::string> lines;
    for (const char* name : variables) lines.emplace_back(name);
    for (const char* name : commands) lines.emplace_back(name);
    const HostRun run = RunHost(FakeHostArgs({}, lines));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (const char* name : variables)
        EXPECT_THAT(run.console, Contains(testing::StartsWith(std::string("[ConMsg] \"") + name + "\" = ")));
    EXPECT_THAT(run.console, testing::Not(Contains(HasSubstr("Unknown command"))));
}

TEST(HostConsole, PlaysADemoUntilItsLastTickAfterTheConsoleLines)
{
    TempDirectory game;
    WriteDemoFile(game.Path() / "demo.dem", 3);
    const HostRun run = RunHost(
        FakeHostArgs({}, {"playdemo demo", "fake_demo_state", "fake_demo_header demo.dem"}, game.Path().string()));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(ContainsInOrder(Lines(run.out),
                                {
                                    "fake: demo playing 1 tick 0 skipping 0",
                                    "fake: demo header demo.dem read 1 ticks 3",
                                    "fake: unload",
                                }));
    EXPECT_TRUE(ContainsInOrder(run.console,
                                {
                                    "[ConMsg] Playing demo from demo.dem.\\n",
                                    "[ConMsg] Demo playback of demo.dem stopped at tick 3.\\n",
                                }));
}

// A demo may end on the largest tick an int holds; playback still ends there, and a frame asks the
// client only for the effects of its own last ticks.
TEST(HostConsole, PlaysADemoThatEndsOnTheLargestTick)
{
    TempDirectory game;
    WriteDemoFile(game.Path() / "long.dem", 2147483647);
    const HostRun run = RunHost(
        FakeHostArgs({}, {"host_framerate 60", "playdemo long", "demo_gototick 2147483600"}, game.Path().string()));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(ContainsInOrder(run.console,
                                {
                                    "[ConMsg] Client: tick 2147483600: 512 of 512 particle effects created\\n",
                                    "[ConMsg] Client: tick 2147483640: 1 of 1 particle effects created\\n",
                                    "[ConMsg] Demo playback of long.dem stopped at tick 2147483647.\\n",
                                }));
}

// host_framerate as the engine reads it: above 1 frames a second, up to 1 seconds a frame. The client
// reports each frame that passed a tick with an effect (every 8th tick) under the frame's last tick.
TEST(HostConsole, AFrameCoversTheGameTimeHostFramerateGives)
{
    TempDirectory game;
    // At 0.5 a frame covers 30 ticks: ticks 1–30 hold the effects at 8, 16 and 24 (3), and each
    // later 30 ticks hold 4. At 15 frames a second a frame covers 4 ticks, so only a frame that
    // ends on a multiple of 8 reports one effect.
    WriteDemoFile(game.Path() / "demo.dem", 120);  // 60 ticks a second
    const struct {
        const char* setting;
        std::vector<std::string> reports;
    } cases[] = {
        {"0.5", {"tick 30: 3 of 3", "tick 60: 4 of 4", "tick 90: 4 of 4", "tick 120: 4 of 4"}},
        {"15",
         {"tick 8: 1 of 1", "tick 16: 1 of 1", "tick 24: 1 of 1", "tick 32: 1 of 1", "tick 40: 1 of 1",
          "tick 48: 1 of 1", "tick 56: 1 of 1", "tick 64: 1 of 1", "tick 72: 1 of 1", "tick 80: 1 of 1",
          "tick 88: 1 of 1", "tick 96: 1 of 1", "tick 104: 1 of 1", "tick 112: 1 of 1", "tick 120: 1 of 1"}},
    };
    for (const auto& c : cases) {
        const HostRun run = RunHost(
            FakeHostArgs({}, {std::string("host_framerate ") + c.setting, "playdemo demo"}, game.Path().string()));
        ASSERT_EQ(run.exitCode, 0) << run.err;
        std::vector<std::string> reports;
        const std::string prefix = "[ConMsg] Client: ";
        for (const std::string& line : run.console)
            if (line.starts_with(prefix + "tick "))
                reports.push_back(line.substr(prefix.size(), line.find(" particle") - prefix.size()));
        EXPECT_EQ(reports, c.reports) << c.setting;
    }
}

TEST(HostConsole, ShowsTheConsoleAsTheGameDoesWhenAsked)
{
    // Without a log the console goes to standard error, and --readable-console shows it without
    // channel names.
    const HostRun run = RunHost(FakeHostArgs({"--readable-console"}, {"bogus"}), /*consoleToLog=*/false);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_THAT(Lines(run.err), Contains("Unknown command \"bogus\""));
    EXPECT_THAT(run.err, testing::Not(HasSubstr("[ConMsg]")));
}

// Standard error is a pipe here, as under `./run demo 2>&1 | tee log`: a person reads the console's
// text there, without the log's channel names or a terminal's colour escapes.
TEST(HostConsole, GoesToStandardErrorAsPlainTextWithoutALog)
{
    // A message and a warning, which a terminal would show in the warning colour.
    const HostRun run =
        RunHost(FakeHostArgs({}, {"bogus", "plugin_load /nonexistent/plugin.so"}), /*consoleToLog=*/false);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_THAT(Lines(run.err), Contains("Unknown command \"bogus\""));
    EXPECT_THAT(Lines(run.err), Contains(testing::StartsWith("Unable to load plugin \"/nonexistent/plugin.so\"")));
    EXPECT_THAT(run.err, testing::Not(HasSubstr("[ConMsg]")));
    EXPECT_THAT(run.err, testing::Not(HasSubstr("[Warning]")));
    // "\x1b[" begins a terminal colour escape.
    EXPECT_THAT(run.err, testing::Not(HasSubstr("\x1b[")));
    EXPECT_THAT(run.out, testing::Not(HasSubstr("Unknown command")));
}

}  // namespace
