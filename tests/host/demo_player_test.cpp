/*
 * Drives DemoPlayer through demo files written on the fly into a temporary mod directory, and
 * tests the free functions DemoEndTick, HeaderTickInterval and ParseDemoActions. Each fixture test
 * points the player at a HostFileSystem rooted in that directory, collects the commands sent
 * through the command sink, and captures console output to check messages. Playback is stepped by
 * Frame with elapsed game time. Play must come first, and GotoTick takes effect on the next Frame.
 * The tests pin down that game time picks the tick, that the last tick found in the messages ends
 * playback, and that script actions run once when reached.
 */
#include "engine/demo/demo_player.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <optional>
#include <utility>

#include "demo_file.h"
#include "engine/demo/demo_actions.h"
#include "engine/demo/demo_clock.h"
#include "engine/demo/demo_messages.h"
#include "engine/filesystem/host_file_system.h"
#include "console_lines.h"
#include "temp_directory.h"

namespace {

using testing::ElementsAre;

class DemoPlayerTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Demos and their .vdm scripts named in Play are found under the temporary directory
        // through this file system.
        fs.SetRoot(mod.Path());
        player.SetFileSystem(&fs);
        // PlayCommands actions deliver their text here, so tests can compare it in order.
        player.SetCommandSink([this](std::string_view text) { commands.emplace_back(text); });
        // Every fixture test has this five-tick demo at 60 ticks a second, with last tick 5.
        WriteDemoFile(mod.Path() / "five.dem", 5);
    }

    void WriteScript(const char* name, const char* text) { std::ofstream(mod.Path() / name) << text; }

    TempDirectory mod;
    kv::host::HostFileSystem fs;
    kv::host::DemoPlayer player;
    std::vector<std::string> commands;
    kv::test::ConsoleCapture spew;
};

constexpr double kOneTick = 1.0 / 60;  // the test demos' tick interval

TEST_F(DemoPlayerTest, PlaysEveryTickUpToTheLastTick)
{
    ASSERT_TRUE(player.Play("five"));
    EXPECT_TRUE(player.IsPlaying());
    EXPECT_EQ(player.Tick(), 0);
    EXPECT_EQ(player.TickCount(), 5);
    EXPECT_NEAR(player.TickInterval(), kOneTick, 1e-9);

    // Each frame covers one tick of game time, and the first frame still shows tick 0, so tick n
    // shows on frame n+1.
    player.Frame(kOneTick);
    EXPECT_EQ(player.Tick(), 0);  // the first frame shows tick 0
    player.Frame(kOneTick);
    EXPECT_EQ(player.Tick(), 1);
    EXPECT_FALSE(player.IsSkipping());

    // GotoTick only records the target; the jump happens on the next Frame, and IsSkipping is true
    // for that frame alone.
    player.GotoTick(3);
    player.Frame(kOneTick);
    EXPECT_EQ(player.Tick(), 3);  // the jump's frame shows the tick jumped to, whatever time it covers
    EXPECT_TRUE(player.IsSkipping());

    player.Frame(kOneTick);
    EXPECT_EQ(player.Tick(), 4);
    EXPECT_FALSE(player.IsSkipping());

    player.Frame(kOneTick);
    EXPECT_EQ(player.Tick(), 5);
    EXPECT_TRUE(player.IsPlaying());  // the last tick has its frame
    // Only the frame after the last tick's frame ends playback, and it prints the tick reached.
    player.Frame(kOneTick);
    EXPECT_FALSE(player.IsPlaying());
    EXPECT_EQ(HostConsoleLines(spew).back(), "[ConMsg] Demo playback of five.dem stopped at tick 5.\\n");
}

// Game time decides the tick: a stretch of ticks lasts as long at any frame rate, at the demo's own rate.
struct PaceCase {
    // Written into the demo header as playback time over ticks.
    double ticksPerSecond;
    double fps;
    int framesFrom100To400;  // frames after the one showing tick 100, up to the first showing tick 400
    std::vector<int> firstTicks;  // the ticks of the frames after the one showing tick 100
};

class DemoPlayerPace : public DemoPlayerTest, public testing::WithParamInterface<PaceCase> {};

TEST_P(DemoPlayerPace, TicksFollowGameTime)
{
    // Starting with a jump to tick 100 makes counting begin from a known tick; frames then advance
    // at a fixed rate until tick 400 shows.
    const PaceCase& pace = GetParam();
    WriteDemoFile(mod.Path() / "paced.dem", {.lastTick = 600, .ticksPerSecond = pace.ticksPerSecond});
    ASSERT_TRUE(player.Play("paced"));
    player.GotoTick(100);
    player.Frame(1 / pace.fps);
    ASSERT_EQ(player.Tick(), 100);
    std::vector<int> ticks;
    int frames = 0;
    while (player.Tick() < 400) {
        player.Frame(1 / pace.fps);
        ++frames;
        if (ticks.size() < pace.firstTicks.size()) ticks.push_back(player.Tick());
    }
    EXPECT_EQ(frames, pace.framesFrom100To400);
    EXPECT_EQ(ticks, pace.firstTicks);
    EXPECT_EQ(player.Tick(), 400);  // no frame passes over the tick a frame rate lands on
}

// Every case follows floor(100 + frames × ticksPerSecond / fps). At 128 ticks and 60 fps a frame
// covers about 2.133 ticks, so the seventh frame reaches 114.93 (114) and the eighth 117.07 (117).
// 140 frames reach only 398.7, so 141 are needed; at 120 fps, half-tick frames show 100, 101, 101,
// 102.
INSTANTIATE_TEST_SUITE_P(
    FrameRates, DemoPlayerPace,
    testing::Values(PaceCase{60, 30, 150, {102, 104, 106}},  // 5 s of game time
                    PaceCase{60, 60, 300, {101, 102, 103}}, PaceCase{60, 120, 600, {100, 101, 101, 102}},
                    PaceCase{200.0 / 3, 60, 270, {101, 102, 103, 104, 105, 106, 107, 108, 110, 111}},
                    PaceCase{128, 60, 141, {102, 104, 106, 108, 110, 112, 114, 117}}),
    [](const testing::TestParamInfo<PaceCase>& info) {
        // The rate is cast to int in the name, so 200/3 appears as 66.
        return "Ticks" + std::to_string(static_cast<int>(info.param.ticksPerSecond)) + "AtFps" +
            std::to_string(static_cast<int>(info.param.fps));
    });

TEST_F(DemoPlayerTest, TheLastTickKeepsItsFramesUntilGameTimePassesIt)
{
    ASSERT_TRUE(player.Play("five"));
    player.GotoTick(4);
    // Quarter-tick frames: this one shows tick 4, and four more add one tick to reach tick 5.
    player.Frame(kOneTick / 4);
    for (int frame = 0; frame < 4; ++frame) player.Frame(kOneTick / 4);
    EXPECT_EQ(player.Tick(), 5);
    // Tick 5 keeps showing for a whole tick of game time; the frame carrying time to tick 6 ends
    // playback.
    for (int frame = 0; frame < 3; ++frame) {
        player.Frame(kOneTick / 4);
        EXPECT_TRUE(player.IsPlaying());
    }
    player.Frame(kOneTick / 4);
    EXPECT_FALSE(player.IsPlaying());

    // A frame that leaps past the end still shows the last tick, and its actions run.
    WriteScript("five.vdm", "demoactions { \"1\" { factory \"PlayCommands\" starttick \"5\" commands \"last\" } }");
    ASSERT_TRUE(player.Play("five"));
    // Frame(0) shows tick 0; the one-second frame overshoots the end by 55 ticks, yet it lands on
    // tick 5 and runs the action started there.
    player.Frame(0);
    player.Frame(1.0);
    EXPECT_EQ(player.Tick(), 5);
    EXPECT_THAT(commands, ElementsAre("last"));
    // Any further time after that frame ends playback.
    player.Frame(0.001);
    EXPECT_FALSE(player.IsPlaying());
}

// Reads demos kept in the host's game directory and checks the rate taken from each header and the
// last tick taken from its messages.
TEST(BundledDemos, PlayAtTheirOwnTickRatesToTheirLastTick)
{
    kv::host::HostFileSystem fs;
    fs.SetRoot(KELVARIN_HOST_GAME_DIR);
    kv::host::DemoPlayer player;
    player.SetFileSystem(&fs);
    kv::test::ConsoleCapture spew;
    const struct {
        const char* name;
        double ticksPerSecond;
        int lastTick;
    } demos[] = {{"sample", 60, 600}, {"sample66", 200.0 / 3, 600}, {"sample128", 128, 1280}};
    for (const auto& demo : demos) {
        ASSERT_TRUE(player.Play(demo.name)) << demo.name;
        EXPECT_NEAR(1 / player.TickInterval(), demo.ticksPerSecond, 1e-4) << demo.name;
        EXPECT_EQ(player.TickCount(), demo.lastTick) << demo.name;
    }
    player.Stop();
}

// What the header claims about the length is not what playback follows: the messages are.
TEST_F(DemoPlayerTest, PlaysToWhereTheMessagesEndWhateverTheHeaderClaims)
{
    // liar claims 2147483647 ticks but stops at tick 30. cut has packets to tick 20 and no stop
    // message, so it ends at 20. modest claims 3 yet reaches 30.
    WriteDemoFile(mod.Path() / "liar.dem", {.lastTick = 30, .claimedTicks = 2147483647, .packets = 30});
    WriteDemoFile(mod.Path() / "cut.dem", {.lastTick = 50, .stopMessage = false, .packets = 20});
    WriteDemoFile(mod.Path() / "modest.dem", {.lastTick = 30, .claimedTicks = 3});
    for (const auto& [name, lastTick] : {std::pair{"liar", 30}, std::pair{"cut", 20}, std::pair{"modest", 30}}) {
        ASSERT_TRUE(player.Play(name)) << name;
        EXPECT_EQ(player.TickCount(), lastTick) << name;
        int frames = 0;
        // A demo ending at lastTick needs lastTick + 2 frames; the 1000-frame cap only keeps a
        // player that never stops from hanging the test.
        while (player.IsPlaying() && frames < 1000) {
            player.Frame(kOneTick);
            ++frames;
        }
        EXPECT_FALSE(player.IsPlaying()) << name;
        EXPECT_EQ(player.Tick(), lastTick) << name;
    }
}

TEST_F(DemoPlayerTest, RefusesWhatIsNoDemoAndKeepsPlaying)
{
    // Play takes the name with or without .dem.
    ASSERT_TRUE(player.Play("five.dem"));
    // A failed Play warns with the file name it tried and leaves the current playback running.
    EXPECT_FALSE(player.Play("missing"));
    EXPECT_TRUE(player.IsPlaying());
    EXPECT_EQ(HostConsoleLines(spew).back(), "[ConWarning] Unable to play demo \"missing.dem\"\\n");

    // A header with nothing after it holds no whole message, so Play refuses it.
    std::string headerOnly = DemoFileBytes({.lastTick = 5});
    headerOnly.resize(sizeof(demoheader_t));
    std::ofstream(mod.Path() / "empty.dem", std::ios::binary) << headerOnly;
    EXPECT_FALSE(player.Play("empty"));
    EXPECT_TRUE(player.IsPlaying());
    EXPECT_EQ(HostConsoleLines(spew).back(), "[ConWarning] Demo \"empty.dem\" holds nothing to play\\n");
}

TEST_F(DemoPlayerTest, RunsTheScriptsActionsOnceWhenTheirTickIsReached)
{
    WriteScript("five.vdm",
                "demoactions {\n"
                "\"1\" { name \"a\" factory \"PlayCommands\" starttick \"0\" commands \"first\" }\n"
                "\"2\" { name \"b\" factory \"PlayCommands\" starttick \"2\" commands \"second; more\" }\n"
                "\"3\" { name \"c\" factory \"SkipAhead\" starttick \"1\" }\n"
                "\"4\" { name \"d\" factory \"PlayCommands\" starttick \"4\" commands \"fourth\" }\n"
                "}");
    ASSERT_TRUE(player.Play("five"));
    EXPECT_EQ(player.PendingActions().size(), 3u);  // the unsupported factory is left out, with a warning
    // The first frame shows tick 0 and runs the tick-0 action.
    player.Frame(kOneTick);
    EXPECT_THAT(commands, ElementsAre("first"));
    player.GotoTick(4);  // a skip runs the actions it passes when it lands
    player.Frame(kOneTick);
    EXPECT_THAT(commands, ElementsAre("first", "second; more", "fourth"));
    // Going back and replaying ticks 0 and 1 runs nothing again: each action runs once per Play.
    player.GotoTick(0);
    player.Frame(kOneTick);
    player.Frame(kOneTick);
    EXPECT_EQ(commands.size(), 3u);
}

TEST_F(DemoPlayerTest, StoppingForgetsTheActionsAndANewDemoReadsItsOwnScript)
{
    WriteScript("five.vdm", "demoactions { \"1\" { factory \"PlayCommands\" starttick \"3\" commands \"x\" } }");
    // other.dem has no other.vdm, so no action carries over from five's script after Stop.
    WriteDemoFile(mod.Path() / "other.dem", 5);
    ASSERT_TRUE(player.Play("five"));
    EXPECT_EQ(player.PendingActions().size(), 1u);
    player.Stop();
    EXPECT_TRUE(player.PendingActions().empty());
    ASSERT_TRUE(player.Play("other"));
    EXPECT_TRUE(player.PendingActions().empty());
}

TEST(DemoMessages, EndAtTheStopMessageOrWhereTheDataStopsMakingSense)
{
    // Drops the header, since DemoEndTick reads only the message stream.
    const auto messages = [](const DemoFileContent& content) {
        return DemoFileBytes(content).substr(sizeof(demoheader_t));
    };
    // Four packets, a bad kind byte, then valid messages to tick 30; the end is tick 4, the last
    // before the bad byte.
    std::string garbage = messages({.lastTick = 9, .stopMessage = false, .packets = 4});
    garbage += '\x63';  // no such message
    garbage += messages({.lastTick = 30});
    std::string truncated = messages({.lastTick = 9, .stopMessage = false, .packets = 6});
    // Removing the final byte leaves the sixth packet incomplete, so the end is tick 5, the last
    // whole message.
    truncated.resize(truncated.size() - 1);
    std::string afterStop = messages({.lastTick = 9, .packets = 2});
    // Messages after the stop at tick 9 are ignored, though they reach tick 70.
    afterStop += messages({.lastTick = 70, .packets = 70});
    std::string negativeLength = messages({.lastTick = 9, .stopMessage = false, .packets = 3});
    // A console command at tick 4 whose length field is read as negative, so the end falls back to
    // tick 3.
    AppendDemoMessage(negativeLength, kv::host::DemoMessage::ConsoleCommand, 4);
    negativeLength += std::string("\xff\xff\xff\xff", 4);
    std::string everyKind;
    const std::string text = "echo hi";
    // One message of each kind, each with the fixed bytes its kind carries before a length, ending
    // at tick 4.
    AppendDemoMessage(everyKind, kv::host::DemoMessage::SignOn, 0, 84, &text);
    AppendDemoMessage(everyKind, kv::host::DemoMessage::DataTables, 0, 0, &text);
    AppendDemoMessage(everyKind, kv::host::DemoMessage::StringTables, 0, 0, &text);
    AppendDemoMessage(everyKind, kv::host::DemoMessage::SyncTick, 0);
    AppendDemoMessage(everyKind, kv::host::DemoMessage::ConsoleCommand, 1, 0, &text);
    AppendDemoMessage(everyKind, kv::host::DemoMessage::UserCommand, 2, 4, &text);
    AppendDemoMessage(everyKind, kv::host::DemoMessage::CustomData, 3, 4, &text);
    AppendDemoMessage(everyKind, kv::host::DemoMessage::Packet, 4, 84, &text);

    const struct {
        const char* what;
        std::string bytes;
        std::optional<int> end;
    } cases[] = {
        {"stop message", messages({.lastTick = 600, .packets = 10}), 600},
        {"cut short after packets", messages({.lastTick = 600, .stopMessage = false, .packets = 10}), 10},
        {"a kind that is no message", garbage, 4},
        {"a message cut in half", truncated, 5},
        {"a negative length", negativeLength, 3},
        {"messages after the stop", afterStop, 9},
        {"every kind", everyKind, 4},
        {"nothing", "", std::nullopt},
        {"not one whole message", std::string("\x03\x00\x00", 3), std::nullopt},
    };
    // When no whole message is present the result is nullopt, which differs from an end at tick 0.
    for (const auto& c : cases) EXPECT_EQ(kv::host::DemoEndTick(c.bytes), c.end) << c.what;
}

TEST(DemoClock, TakesTheTickIntervalFromTheHeaderWithinTheEnginesBounds)
{
    const auto header = [](float seconds, int ticks) {
        demoheader_t made{};
        made.playback_time = seconds;
        made.playback_ticks = ticks;
        return made;
    };
    // The interval is playback_time over playback_ticks when it lies within bounds: 10 s over 600
    // ticks gives 1/60.
    EXPECT_DOUBLE_EQ(kv::host::HeaderTickInterval(header(10, 600)), 10.0 / 600);
    // 9 s over 600 ticks is 0.015 s a tick, or 200/3 ticks a second, and is accepted.
    EXPECT_DOUBLE_EQ(kv::host::HeaderTickInterval(header(9, 600)), 0.015);
    EXPECT_DOUBLE_EQ(kv::host::HeaderTickInterval(header(10, 1280)), 1.0 / 128);
    // Huge tick counts, zero or negative values, NaN, and 60 s a tick all fall back to
    // kDefaultTickInterval.
    for (const demoheader_t& nonsense : {header(10, 2147483647), header(0, 600), header(10, 0), header(-1, 600),
                                         header(600, 10), header(std::numeric_limits<float>::quiet_NaN(), 600)})
        EXPECT_DOUBLE_EQ(kv::host::HeaderTickInterval(nonsense), kv::host::kDefaultTickInterval)
            << nonsense.playback_time << " s, " << nonsense.playback_ticks << " ticks";
}

TEST(DemoActions, ParsesTheEnginesKeyValueText)
{
    std::string error;
    // Keys match without regard to case (DemoActions, FACTORY), values may be bare or quoted, //
    // comments are skipped, and unknown keys are ignored.
    const auto actions = kv::host::ParseDemoActions("// a comment\nDemoActions\n{\n  \"1\"\n  {\n    name \"one\"\n"
                                                    "    FACTORY PlayCommands\n    starttick 12 // inline\n"
                                                    "    commands \"a; b {c}\"\n    extra \"ignored\"\n  }\n}\n",
                                                    error);
    ASSERT_TRUE(actions) << error;
    ASSERT_EQ(actions->size(), 1u);
    EXPECT_EQ((*actions)[0].name, "one");
    EXPECT_EQ((*actions)[0].factory, "PlayCommands");
    // A bare 12 parses as the start tick.
    EXPECT_EQ((*actions)[0].startTick, 12);
    EXPECT_EQ((*actions)[0].commands, "a; b {c}");
}

TEST(DemoActions, RefusesMalformedScripts)
{
    // Each text must be refused with an error: empty input, a wrong root name, no block, an
    // unclosed brace or quote, a key without a value, a negative or non-numeric tick, an entry
    // that is no block, and text after the root.
    for (const char* text :
         {"", "actions { }", "demoactions", "demoactions { \"1\" { name \"x\" }", "demoactions { \"1\" { name } }",
          "demoactions { \"1\" { starttick \"-3\" } }", "demoactions { \"1\" { starttick \"1x\" } }",
          "demoactions { \"1\" { name \"x } }", "demoactions { \"1\" \"2\" }", "demoactions { } trailing"}) {
        std::string error;
        EXPECT_FALSE(kv::host::ParseDemoActions(text, error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

}  // namespace
