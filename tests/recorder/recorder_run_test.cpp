// recorder_run: its checks and messages, the script it writes and the demo it plays.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "recorder/demo_script.h"
#include "support/console_text.h"
#include "support/recorder_world.h"

using namespace kv::recorder;

namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;
using testing::IsEmpty;

const std::string kUsage =
    "[ConMsg] Usage:  recorder_run <filename> <demo> <start tick> <end tick> (<player name>/<steam id>)\\n";

class RecorderRun : public testing::Test {
protected:
    void SetUp() override
    {
        world.WriteDemo("match.dem", 1000);
        world.TakeOutput();
    }

    std::filesystem::path ScriptPath() const { return world.Mod() / kOverrideScript; }

    std::string Script() const
    {
        // Read as text, as the script is written (Open "w"): on Windows its lines end "\r\n" on disk.
        std::ifstream file(ScriptPath());
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }

    // The script's line of the action at `starttick`.
    std::string ActionAt(int tick) const
    {
        std::istringstream text(Script());
        const std::string key = "starttick \"" + std::to_string(tick) + "\"";
        for (std::string line; std::getline(text, line);)
            if (line.find(key) != std::string::npos) return line;
        return "";
    }

    // Runs the line alone: the playdemo it queues waits in the command buffer.
    std::vector<std::string> RunOnly(const std::string& line)
    {
        world.console().Execute(line);
        return world.TakeOutput();
    }

    // Runs what the line queued: the demo launches and takes the script.
    std::vector<std::string> RunQueued()
    {
        world.console().ExecuteBuffer();
        return world.TakeOutput();
    }

    RecorderWorld world;
};

TEST_F(RecorderRun, ChecksItsArgumentsInOrder)
{
    struct Case {
        const char* line;
        std::string message;
    };
    const Case cases[] = {
        {"recorder_run", kUsage},
        {"recorder_run clip match 100", kUsage},
        {"recorder_run clip nodemo 100 500", "[ConWarning] Demo file \"nodemo.dem\" not found!\\n"},
        {"recorder_run clip match 100 200", "[ConWarning] Invalid tick range!\\n"},  // exactly 100
        {"recorder_run clip match 5 110", "[ConWarning] Invalid tick range!\\n"},  // start raised to 10
        {"recorder_run clip match 950 5000", "[ConWarning] Invalid tick range!\\n"},  // end lowered to 1000
        {"recorder_run clip match 500 100", "[ConWarning] Invalid tick range!\\n"},
        {"recorder_run clip match 99999999999 5", "[ConWarning] Invalid tick range!\\n"},  // saturated, no overflow
    };
    for (const Case& c : cases) {
        EXPECT_THAT(RunOnly(c.line), ElementsAre(c.message)) << c.line;
        EXPECT_FALSE(std::filesystem::exists(ScriptPath())) << c.line;
    }
}

TEST_F(RecorderRun, WritesTheScriptAndPlaysTheDemoItChecked)
{
    EXPECT_THAT(RunOnly("recorder_run clip match 100 201"), IsEmpty());
    ASSERT_TRUE(std::filesystem::exists(ScriptPath()));
    EXPECT_EQ(Script(), BuildDemoScript(100, 201, "cl_drawhud 1; recorder_start clip.mp4"));
    // The smallest range: progress at every tick after the start.
    EXPECT_THAT(ActionAt(101), HasSubstr("\"recorder_progress 1\""));
    EXPECT_THAT(ActionAt(199), HasSubstr("\"recorder_progress 99\""));
    EXPECT_THAT(RunQueued(),
                ElementsAre("[ConMsg] Playing demo from match.dem.\\n", "[kelvarin] DEMO_LAUNCH",
                            "[ConMsg] Loaded 102 demo actions from __override.vdm.\\n"));
    EXPECT_TRUE(world.demo().IsPlaying());
}

// The engine would play "match.x" as it is, no file at all, while the run checked "match.x.dem".
TEST_F(RecorderRun, PlaysTheDemoFileItCheckedWhateverExtensionTheNameHas)
{
    world.WriteDemo("match.x.dem", 1000);
    EXPECT_THAT(RunOnly("recorder_run clip match.x 100 900"), IsEmpty());
    EXPECT_THAT(RunQueued(),
                ElementsAre("[ConMsg] Playing demo from match.x.dem.\\n", "[kelvarin] DEMO_LAUNCH",
                            "[ConMsg] Loaded 102 demo actions from __override.vdm.\\n"));
}

// A script serves only the launch of the demo it was written for: whichever demo launches first ends
// the run, and no later launch takes the script.
TEST_F(RecorderRun, AnotherDemoLaunchingFirstPlaysWithoutTheScript)
{
    world.WriteDemo("other.dem", 500);
    RunOnly("recorder_run clip match 100 900");
    EXPECT_THAT(RunOnly("playdemo other"),
                ElementsAre("[ConMsg] Playing demo from other.dem.\\n", "[kelvarin] DEMO_LAUNCH"));
    EXPECT_FALSE(std::filesystem::exists(ScriptPath()));
    EXPECT_THAT(world.demo().PendingActions(), IsEmpty());
    // The run's own playdemo comes too late for it.
    RunQueued();
    EXPECT_THAT(world.demo().PendingActions(), IsEmpty());
}

TEST_F(RecorderRun, AScriptNoRunWroteIsNeverTaken)
{
    std::ofstream(ScriptPath()) << BuildDemoScript(100, 900, "recorder_start clip.mp4");
    EXPECT_THAT(RunOnly("playdemo match"),
                ElementsAre("[ConMsg] Playing demo from match.dem.\\n", "[kelvarin] DEMO_LAUNCH"));
    EXPECT_FALSE(std::filesystem::exists(ScriptPath()));
}

TEST_F(RecorderRun, AScriptWaitingForItsDemoGoesWithTheUnload)
{
    RunOnly("recorder_run clip match 100 900");
    world.recorder().Unload();
    EXPECT_FALSE(std::filesystem::exists(ScriptPath()));
}

// What would keep the recording from starting at the start tick is told before any demo plays, in
// the words the start would use.
TEST_F(RecorderRun, RefusesARecordingThatCouldNotStart)
{
    std::ofstream(world.Mod() / "gameinfo.txt") << "\"GameInfo\"\n{\n}\n";
    struct Case {
        std::string setting;
        std::string line;
        std::vector<std::string> messages;
        std::string reset;
    };
    const Case cases[] = {
        {"recorder_outdir nowhere",
         "recorder_run clip match 100 900",
         {"[ConWarning] Recording output directory \"nowhere\" not found!\\n"},
         "recorder_outdir \"\""},
        {"recorder_encoder_codec no_such_vulkan",
         "recorder_run clip match 100 900",
         {"[ConWarning] [Recorder] [FFmpeg] ERROR: codec 'no_such_vulkan' not found\\n",
          "[ConWarning] Failed to start recording!\\n"},
         "recorder_encoder_codec h264_vulkan"},
        {"",
         "recorder_run missing/clip match 100 900",
         {"[ConWarning] [Recorder] [MP4] ERROR: Could not open " +
              kv::test::AsLogged((world.Mod() / "missing/clip").string()) + ".mp4\\n",
          "[ConWarning] Failed to start recording!\\n"},
         ""},
        {"recorder_opt_capdata 1",
         "recorder_run gameinfo match 100 900",
         {"[ConWarning] Not replacing " + kv::test::AsLogged((world.Mod() / "gameinfo.txt").string()) +
              ": it is not the capture data of a recording!\\n",
          "[ConWarning] Failed to start recording!\\n"},
         "recorder_opt_capdata 0"},
        {"recorder_encoder_fps -5",
         "recorder_run clip match 100 900",
         {"[ConWarning] recorder_encoder_fps -5 cannot be used: it takes 0 (frames timed by the wall clock) or 1 to "
          "1000!\\n",
          "[ConWarning] Failed to start recording!\\n"},
         "recorder_encoder_fps 60"},
    };
    for (const Case& c : cases) {
        world.Run(c.setting);
        world.TakeOutput();
        EXPECT_THAT(RunOnly(c.line), ElementsAreArray(c.messages)) << c.line;
        EXPECT_FALSE(std::filesystem::exists(ScriptPath())) << c.line;
        EXPECT_THAT(RunQueued(), IsEmpty()) << c.line;  // no playdemo
        world.Run(c.reset);
    }
    // Nothing was left behind: the demo and the game's file only.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(world.Mod()), std::filesystem::directory_iterator()),
              2);
}

TEST_F(RecorderRun, ClampsTheRangeToTickTenAndTheDemosLength)
{
    for (const char* start : {"3", "-50", "abc"}) {
        RunOnly(std::string("recorder_run clip match ") + start + " 900");
        EXPECT_THAT(ActionAt(10), HasSubstr("recorder_start clip.mp4")) << start;
        RunOnly("recorder_stop");  // cancels the run, which would refuse the next
    }
    RunOnly("recorder_run clip match 100 5000");
    EXPECT_THAT(ActionAt(1000), HasSubstr("recorder_progress 100; recorder_stop; stopdemo"));
}

// The player is kept by the run, not written into the script (recorder_spec without a name spectates
// it: see RecorderDemo).
TEST_F(RecorderRun, BuildsTheStartCommandsFromThePlayerAndTheHudOption)
{
    RunOnly("recorder_run clip match 100 900 STEAM_1:0:1002 ignored");
    EXPECT_THAT(ActionAt(100), HasSubstr("commands \"recorder_spec; cl_drawhud 1; recorder_start clip.mp4\""));
    RunOnly("recorder_stop");
    // The engine's split would cut the name at ' ( ).
    RunOnly("recorder_run it's(final).mp4 match 100 900 \"\"");
    EXPECT_THAT(ActionAt(100), HasSubstr("commands \"cl_drawhud 1; recorder_start it's(final).mp4\""));
    RunOnly("recorder_stop");
    world.Run("recorder_opt_hidehud 1");
    RunOnly("recorder_run clip match 100 900");
    EXPECT_THAT(ActionAt(100), HasSubstr("commands \"recorder_start clip.mp4\""));
}

TEST_F(RecorderRun, TestsTheDemoWithDemEnsuredComparedCaseSensitively)
{
    world.WriteDemo("upper.DEM", 1000);
    EXPECT_THAT(RunOnly("recorder_run clip upper.DEM 100 900"),
                ElementsAre("[ConWarning] Demo file \"upper.DEM.dem\" not found!\\n"));
    EXPECT_THAT(RunOnly("recorder_run clip match.dem 100 900"), IsEmpty());
    RunQueued();
    EXPECT_TRUE(world.demo().IsPlaying());
}

// A second script would take the first's place before its demo launched, or the first's demo would
// launch without one: while a run waits for its demo, another is refused, and the first records.
TEST_F(RecorderRun, ASecondRunIsRefusedWhileTheFirstWaitsForItsDemo)
{
    RunOnly("recorder_run first match 100 900");
    const std::string first = Script();
    EXPECT_THAT(RunOnly("recorder_run second match 100 900"),
                ElementsAre("[ConWarning] A recorder_run is waiting for match.dem to launch (recorder_stop cancels "
                            "it)!\\n"));
    EXPECT_EQ(Script(), first);

    RecorderProbe::SetRecording(world.recorder(), true);
    EXPECT_THAT(RunOnly("recorder_run second match 100 900"), ElementsAre("[ConWarning] Already recording!\\n"));
    EXPECT_EQ(Script(), first);
    RecorderProbe::SetRecording(world.recorder(), false);

    RunQueued();
    world.PlayDemoToEnd();
    EXPECT_EQ(world.capture().path, (world.Mod() / "first.mp4").string());
}

// The engine may fail to play a demo it was asked for: no launch ever comes, and recorder_stop ends
// the run that waits for it, so that the next one is not refused for ever.
TEST_F(RecorderRun, ARunWhoseDemoNeverLaunchesIsCancelledByRecorderStop)
{
    RunOnly("recorder_run first match 100 900");
    std::filesystem::remove(world.Mod() / "match.dem");  // gone before the engine gets to play it
    EXPECT_THAT(RunQueued(), ElementsAre("[ConWarning] Unable to play demo \"match.dem\"\\n"));
    world.WriteDemo("match.dem", 1000);
    EXPECT_THAT(RunOnly("recorder_run second match 100 900"),
                ElementsAre("[ConWarning] A recorder_run is waiting for match.dem to launch (recorder_stop cancels "
                            "it)!\\n"));
    EXPECT_THAT(RunOnly("recorder_stop"),
                ElementsAre("[ConMsg] Cancelled the recorder_run waiting for match.dem to launch\\n"));
    EXPECT_FALSE(std::filesystem::exists(ScriptPath()));
    EXPECT_THAT(RunOnly("recorder_stop"), ElementsAre("[ConWarning] Not recording!\\n"));

    EXPECT_THAT(RunOnly("recorder_run second match 100 900"), IsEmpty());
    RunQueued();
    world.PlayDemoToEnd();
    EXPECT_EQ(world.capture().path, (world.Mod() / "second.mp4").string());
}

TEST_F(RecorderRun, ReportsAScriptThatCannotBeCreated)
{
    std::filesystem::create_directory(ScriptPath());  // a folder where the file should go
    EXPECT_THAT(RunOnly("recorder_run clip match 100 900"),
                ElementsAre("[ConWarning] Failed to create override vdm file!\\n"));
    EXPECT_THAT(RunQueued(), IsEmpty());  // no playdemo
}

TEST_F(RecorderRun, RefusesNamesThatWouldChangeWhatTheScriptOrThePlaydemoLineRuns)
{
    struct Case {
        std::string line;
        std::string message;
    };
    const Case cases[] = {
        {"recorder_run \"a;quit\" match 100 900",
         "[ConWarning] Invalid file name \"a;quit\": blanks, double quotes, semicolons and control characters are "
         "not allowed!\\n"},
        {"recorder_run \"two words\" match 100 900",
         "[ConWarning] Invalid file name \"two words\": blanks, double quotes, semicolons and control characters "
         "are not allowed!\\n"},
        {"recorder_run a\"b match 100 900",
         "[ConWarning] Invalid file name \"a\"b\": blanks, double quotes, semicolons and control characters are "
         "not allowed!\\n"},
        {"recorder_run ../../clip match 100 900",
         "[ConWarning] Invalid file name \"../../clip\": it must name a file inside the output directory!\\n"},
        {"recorder_run CON match 100 900",
         "[ConWarning] Invalid file name \"CON\": it is the name of a Windows device!\\n"},
        {"recorder_run \"clip \" match 100 900",
         "[ConWarning] Invalid file name \"clip \": no part of it may end in a dot or a blank!\\n"},
        // Measured with ".mp4": the name of its temporary file would not fit the file system's limit.
        {"recorder_run " + std::string(247, 'n') + ".mp4 match 100 900",
         "[ConWarning] Invalid file name \"" + std::string(247, 'n') +
             ".mp4\": it is too long (251 characters with \".mp4\"; a file name may have 228)!\\n"},
        {"recorder_run clip \"match;quit\" 100 900",
         "[ConWarning] Invalid demo name \"match;quit\": double quotes, semicolons and control characters are not "
         "allowed!\\n"},
        {"recorder_run clip ../outside/match 100 900",
         "[ConWarning] Invalid demo name \"../outside/match\": it must name a file inside the game folder!\\n"},
        {"recorder_run clip /tmp/match 100 900",
         "[ConWarning] Invalid demo name \"/tmp/match\": it must name a file inside the game folder!\\n"},
        {"recorder_run clip match 100 900 \"alpha;quit\"",
         "[ConWarning] Invalid player \"alpha;quit\": double quotes, semicolons and control characters are not "
         "allowed!\\n"},
    };
    for (const Case& c : cases) {
        EXPECT_THAT(RunOnly(c.line), ElementsAre(c.message)) << c.line;
        EXPECT_FALSE(std::filesystem::exists(ScriptPath())) << c.line;
        EXPECT_THAT(RunQueued(), IsEmpty()) << c.line;
    }
}

}  // namespace
