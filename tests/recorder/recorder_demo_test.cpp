// The detours of the engine's demo launch and demo stop and of GameUI's menu handler, and whole
// demo-range recordings driven by the demo action script.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "patch/pattern_scanner.h"
#include "recorder/demo_script.h"
#include "support/recorder_world.h"

using namespace kv::recorder;

namespace {

using namespace kv::patch;

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;

const std::string kYellow = "[ConColorMsg 255,255,0,255] ";

bool StartsWithPattern(const void* routine, const char* pattern)
{
    ParsedPattern table{};
    return ParsePattern(pattern, table) && MatchPattern(static_cast<const std::uint8_t*>(routine), table);
}

TEST(EngineDemoRoutines, BeginWithTheBytesTheRecorderLooksFor)
{
    EXPECT_TRUE(StartsWithPattern(reinterpret_cast<const void*>(&HostDemoLaunch), kDemoLaunchPattern));
    EXPECT_TRUE(StartsWithPattern(reinterpret_cast<const void*>(&HostDemoStop), kDemoStopPattern));
}

// Only the event lines, in order.
std::vector<std::string> Events(const std::vector<std::string>& output)
{
    std::vector<std::string> events;
    for (const std::string& line : output)
        if (line.starts_with("[kelvarin] ")) events.push_back(line.substr(11));
    return events;
}

std::vector<std::string> RunEvents()
{
    std::vector<std::string> events = {"DEMO_LAUNCH", "DEMO_SKIP", "RECORDER_START"};
    for (int i = 1; i <= 100; ++i) events.push_back("RECORDER_PROGRESS_" + std::to_string(i));
    events.insert(events.end(), {"RECORDER_STOP", "DEMO_EXIT"});
    return events;
}

class RecorderDemo : public testing::Test {
protected:
    void SetUp() override
    {
        world.WriteDemo("match.dem", 600);
        world.TakeOutput();
    }

    std::vector<std::string> Run(const std::string& line)
    {
        world.Run(line);
        return world.TakeOutput();
    }

    std::vector<std::string> PlayToEnd()
    {
        world.PlayDemoToEnd();
        return world.TakeOutput();
    }

    RecorderWorld world;
};

TEST_F(RecorderDemo, ARunRecordsItsRangeWithProgressAndStopsTheDemo)
{
    world.Run("recorder_run clip match 100 300");
    const std::vector<std::string> output = PlayToEnd();
    EXPECT_THAT(Events(output), ElementsAreArray(RunEvents()));
    EXPECT_FALSE(std::filesystem::exists(world.Mod() / kOverrideScript));

    EXPECT_EQ(world.demo().Tick(), 300);
    EXPECT_EQ(world.capture().frames, 0);  // stopped, which resets the count
    // The summary counts the frames from the tick after the start to the end tick.
    EXPECT_THAT(output, testing::Contains(testing::HasSubstr("(200 frames, 1280x720 @ 60 fps)")));
    // The recording ends, and the events go out, before the engine's own stop code runs.
    const auto exit = std::find(output.begin(), output.end(), "[kelvarin] DEMO_EXIT");
    ASSERT_NE(exit, output.end());
    ASSERT_NE(exit + 1, output.end());
    EXPECT_EQ(*(exit + 1), "[ConMsg] Demo playback of match.dem stopped at tick 300.\\n");
    EXPECT_EQ(world.IntVar("cl_drawhud"), 1);
    EXPECT_EQ(world.IntVar("host_framerate"), 0);
}

// A run whose recording cannot start at its start tick (the capture refuses: no video encoder on the
// GPU, an encoder or a file that does not open; or the output directory is gone by then) says so once,
// in the word of a recording not saved, and its demo plays on to the end tick as before.
TEST_F(RecorderDemo, ARunWhoseRecordingCannotStartEndsInRecorderFailedOnce)
{
    std::filesystem::create_directory(world.Mod() / "clips");
    struct Case {
        const char* name;
        void (*makeStartFail)(RecorderWorld&);
        const char* reason;
    };
    const Case cases[] = {
        {"the capture refuses", [](RecorderWorld& w) { w.capture().startSucceeds = false; },
         "[ConWarning] Failed to start recording!\\n"},
        {"the output directory is gone", [](RecorderWorld& w) { std::filesystem::remove(w.Mod() / "clips"); },
         "[ConWarning] Recording output directory \"clips\" not found!\\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world.console().Execute("recorder_outdir clips; recorder_run clip match 100 300");
        c.makeStartFail(world);
        std::vector<std::string> output = Run("");  // the demo launches
        std::ranges::copy(PlayToEnd(), std::back_inserter(output));
        std::vector<std::string> warningsAndEvents;
        std::copy_if(output.begin(), output.end(), std::back_inserter(warningsAndEvents), [](const std::string& line) {
            return line.starts_with("[ConWarning] ") || line.starts_with("[kelvarin] ");
        });
        EXPECT_THAT(warningsAndEvents,
                    ElementsAre("[kelvarin] DEMO_LAUNCH", "[kelvarin] DEMO_SKIP", c.reason,
                                "[kelvarin] RECORDER_FAILED", "[ConWarning] Not recording!\\n",
                                "[kelvarin] DEMO_EXIT"));
        EXPECT_EQ(world.demo().Tick(), 300);
        world.capture().startSucceeds = true;
        std::filesystem::create_directory(world.Mod() / "clips");
    }
}

// The script's text cannot quote a name: the run keeps the player, and its start tick spectates the
// whole name, blanks and colons included. The player is never one cut at a blank.
TEST_F(RecorderDemo, ARunSpectatesItsWholePlayerName)
{
    for (const char* player : {"alpha beta", " two  blanks ", "STEAM_1:0:1002"}) {
        world.Run(std::string("recorder_run clip match 100 300 \"") + player + "\"");
        EXPECT_THAT(PlayToEnd(), testing::Contains("[ConMsg] Spectating \"" + std::string(player) + "\"\\n")) << player;
    }
}

// Between its command and its start tick a run refuses another; it stops doing so once the start tick
// has come (whether the recording started or not), or once its demo stopped before it.
TEST_F(RecorderDemo, ARunRefusesAnotherOnlyUntilItsStartTick)
{
    const std::string refused =
        "[ConWarning] A recorder_run is playing match.dem up to its start tick (stopdemo cancels it)!\\n";
    auto playTicks = [this](int ticks) {
        for (int i = 0; i < ticks && world.demo().IsPlaying(); ++i) {
            world.console().ExecuteBuffer();
            world.demo().Frame(world.demo().TickInterval());
        }
        world.console().ExecuteBuffer();
        world.TakeOutput();
    };

    Run("recorder_run first match 100 300");
    playTicks(1);  // skipped to the start tick, which is yet to run
    EXPECT_THAT(Run("recorder_run second match 100 300"), ElementsAre(refused));
    EXPECT_THAT(Run("recorder_stop"), ElementsAre("[ConWarning] Not recording!\\n"));  // cancels no demo
    Run("stopdemo");
    EXPECT_THAT(Run("recorder_run second match 100 300"), testing::Contains("[kelvarin] DEMO_LAUNCH"));
    PlayToEnd();
    EXPECT_EQ(world.capture().path, (world.Mod() / "second.mp4").string());

    // A start tick whose recording fails releases the refusal as well.
    world.capture().startSucceeds = false;
    Run("recorder_run third match 100 300");
    playTicks(3);
    EXPECT_FALSE(RecorderProbe::Recording(world.recorder()));
    EXPECT_THAT(Events(Run("recorder_run fourth match 100 300")), ElementsAre("DEMO_EXIT", "DEMO_LAUNCH"));
}

TEST_F(RecorderDemo, TheHudStaysHiddenThroughARunWhenTheOptionIsOn)
{
    Run("recorder_opt_hidehud 1; recorder_run clip match 100 300");
    world.console().ExecuteBuffer();  // the demo starts
    for (int frame = 0; frame < 150; ++frame) {
        world.console().ExecuteBuffer();
        world.demo().Frame(world.demo().TickInterval());
    }
    EXPECT_TRUE(RecorderProbe::Recording(world.recorder()));
    EXPECT_EQ(world.IntVar("cl_drawhud"), 0);
    PlayToEnd();
    EXPECT_EQ(world.IntVar("cl_drawhud"), 1);  // shown again by the stop
}

TEST_F(RecorderDemo, TheScriptServesExactlyOneLaunch)
{
    std::ofstream(world.Mod() / "match.vdm")
        << "demoactions {\n\"1\" { name \"own\" factory \"PlayCommands\" starttick \"5\" commands \"echo\" }\n}";
    world.console().Execute("recorder_run clip match 100 300");
    EXPECT_TRUE(std::filesystem::exists(world.Mod() / kOverrideScript));
    world.console().ExecuteBuffer();
    EXPECT_THAT(world.TakeOutput(),
                ElementsAre("[ConMsg] Playing demo from match.dem.\\n", "[kelvarin] DEMO_LAUNCH",
                            "[ConMsg] Loaded 102 demo actions from __override.vdm.\\n"));
    EXPECT_FALSE(std::filesystem::exists(world.Mod() / kOverrideScript));
    ASSERT_EQ(world.demo().PendingActions().size(), 102u);

    // The next launch, whatever demo it is, reads its own script again.
    EXPECT_THAT(Run("playdemo match"),
                ElementsAre("[kelvarin] DEMO_EXIT", "[ConMsg] Demo playback of match.dem stopped at tick 0.\\n",
                            "[ConMsg] Playing demo from match.dem.\\n", "[kelvarin] DEMO_LAUNCH",
                            "[ConMsg] Loaded 1 demo actions from match.vdm.\\n"));
    EXPECT_EQ(world.demo().PendingActions().front().name, "own");
    // A demo without a script launches all the same.
    world.WriteDemo("plain.dem", 50);
    EXPECT_THAT(Events(Run("playdemo plain")), ElementsAre("DEMO_EXIT", "DEMO_LAUNCH"));
    EXPECT_THAT(world.demo().PendingActions(), IsEmpty());
}

TEST_F(RecorderDemo, StoppingADemoReportsOnlyWhileOnePlays)
{
    EXPECT_THAT(Run("stopdemo"), IsEmpty());
    Run("playdemo match");
    EXPECT_THAT(Run("stopdemo"),
                ElementsAre("[kelvarin] DEMO_EXIT", "[ConMsg] Demo playback of match.dem stopped at tick 0.\\n"));
    EXPECT_FALSE(world.demo().IsPlaying());
}

TEST_F(RecorderDemo, StoppingTheDemoEndsTheRecordingFirst)
{
    Run("playdemo match; recorder_start clip");
    const std::vector<std::string> output = Run("stopdemo");
    ASSERT_EQ(output.size(), 5u);
    EXPECT_THAT(output[0], testing::StartsWith(kYellow + "Finished recording <clip.mp4>"));
    EXPECT_THAT(output[1], testing::StartsWith(kYellow + "Saved to: "));
    EXPECT_EQ(output[2], "[kelvarin] RECORDER_STOP");
    EXPECT_EQ(output[3], "[kelvarin] DEMO_EXIT");
    EXPECT_EQ(output[4], "[ConMsg] Demo playback of match.dem stopped at tick 0.\\n");
    EXPECT_FALSE(RecorderProbe::Recording(world.recorder()));
}

TEST_F(RecorderDemo, OpeningTheMenuStopsARecordingOnlyWhenAsked)
{
    world.OpenMenu();
    EXPECT_THAT(world.TakeOutput(), ElementsAre("[ConMsg] GameUI: menu opened (1)\\n"));

    Run("playdemo match; recorder_start clip");
    world.OpenMenu();
    EXPECT_THAT(world.TakeOutput(), ElementsAre("[ConMsg] GameUI: menu opened (2)\\n"));
    EXPECT_TRUE(RecorderProbe::Recording(world.recorder()));

    Run("recorder_opt_escstop 1");
    world.OpenMenu();
    const std::vector<std::string> output = world.TakeOutput();
    EXPECT_THAT(Events(output), ElementsAre("RECORDER_STOP"));
    EXPECT_EQ(output.back(), "[ConMsg] GameUI: menu opened (3)\\n");  // GameUI's own handler runs after
    EXPECT_FALSE(RecorderProbe::Recording(world.recorder()));
    EXPECT_EQ(world.gameUI().opened, 3);
}

TEST_F(RecorderDemo, AMenuOpenedWithEscStopBeforeTheRunIsHiddenAtItsStart)
{
    Run("recorder_opt_escstop 1; recorder_run clip match 100 300");
    PlayToEnd();
    EXPECT_EQ(world.GameUIHides(), 1);
}

}  // namespace
