// The demo action script of a demo-range recording, read back by the host's own script parser.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "engine/demo/demo_actions.h"
#include "recorder/demo_script.h"

using namespace kv::recorder;

namespace {

// Splits on line feeds with std::getline, so a text that ends in a line feed gives no empty last
// entry, and a last line without one still counts.
std::vector<std::string> LinesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

TEST(DemoScript, HasTheSkipTheStartNinetyNineProgressActionsAndTheEnd)
{
    const std::string script = BuildDemoScript(1000, 2000, "cl_drawhud 1; recorder_start clip.mp4");
    const std::vector<std::string> lines = LinesOf(script);
    // 104 = the "demoactions {" header + 102 actions (the skip at tick 0, the start, 99 progress
    // steps, the end) + "}"; 1 + 1 + 99 + 1 = 102.
    ASSERT_EQ(lines.size(), 104u);  // header, 102 actions, closing brace
    EXPECT_EQ(lines.front(), "demoactions {");
    // The first action runs at tick 0: it reports progress 0, hides the HUD and jumps to the range
    // start, so playback before the range is skipped.
    EXPECT_EQ(lines[1],
              "\"1\" { name \"1\" factory \"PlayCommands\" starttick \"0\" commands \"recorder_progress 0; "
              "cl_drawhud 0; demo_gototick 1000\" }");
    EXPECT_EQ(lines[2],
              "\"1\" { name \"1\" factory \"PlayCommands\" starttick \"1000\" commands \"cl_drawhud 1; "
              "recorder_start clip.mp4\" }");
    // The first progress step lands at 1000 + 1 * (2000 - 1000) / 100 = 1010.
    EXPECT_EQ(lines[3],
              "\"1\" { name \"1\" factory \"PlayCommands\" starttick \"1010\" commands \"recorder_progress "
              "1\" }");
    EXPECT_EQ(lines[101],
              "\"1\" { name \"1\" factory \"PlayCommands\" starttick \"1990\" commands "
              "\"recorder_progress 99\" }");
    // The end action, at the range end, reports 100 and stops both the recording and the demo in
    // one command line.
    EXPECT_EQ(lines[102],
              "\"1\" { name \"1\" factory \"PlayCommands\" starttick \"2000\" commands "
              "\"recorder_progress 100; recorder_stop; stopdemo\" }");
    EXPECT_EQ(lines.back(), "}");
    EXPECT_EQ(script.back(), '}');  // no line feed after the closing brace
}

TEST(DemoScript, ProgressTicksRiseStrictlyAndSpreadEvenly)
{
    struct Range {
        int start;
        int end;
    };
    for (const Range range :
         {Range{1000, 2000}, Range{10, 111}, Range{10, 600}, Range{123, 457}, Range{10, 2147483647}}) {
        int previous = range.start;
        for (int i = 1; i <= kProgressActions; ++i) {
            const int tick = ProgressTick(range.start, range.end, i);
            EXPECT_GT(tick, previous) << range.start << ".." << range.end << " i=" << i;
            EXPECT_LT(tick, range.end);
            previous = tick;
        }
    }
    // The smallest range puts the progress at every tick after the start.
    for (int i = 1; i <= kProgressActions; ++i) EXPECT_EQ(ProgressTick(500, 601, i), 500 + i);
    // Ticks follow start + i * (end - start) / 100, rounded down. For 500..601 that gives 500 + i,
    // since 99 * 101 / 100 = 99. For 1000..2000 with i = 37 it gives 1000 + 370.
    EXPECT_EQ(ProgressTick(1000, 2000, 37), 1370);
    EXPECT_EQ(ProgressTick(10, 2147483647, 99), 10 + static_cast<int>(99LL * (2147483647LL - 10) / 100));
}

TEST(DemoScript, IsReadByTheEnginesActionParserAsPlayCommandsAtTheirTicks)
{
    const std::string script = BuildDemoScript(300, 450, "recorder_spec STEAM_1:0:1002; recorder_start clip.mp4");
    std::string error;
    const auto actions = kv::host::ParseDemoActions(script, error);
    ASSERT_TRUE(actions) << error;
    // The parser yields one action per action line: 102, matching the count in the first test.
    ASSERT_EQ(actions->size(), 102u);
    for (const kv::host::DemoAction& action : *actions) {
        EXPECT_EQ(action.name, "1");
        EXPECT_EQ(action.factory, "PlayCommands");
    }
    EXPECT_EQ((*actions)[0].startTick, 0);
    EXPECT_EQ((*actions)[1].startTick, 300);
    EXPECT_EQ((*actions)[1].commands, "recorder_spec STEAM_1:0:1002; recorder_start clip.mp4");
    EXPECT_EQ((*actions)[2].startTick, 301);  // 300 + floor(150 / 100)
    EXPECT_EQ((*actions)[2].commands, "recorder_progress 1");
    // The last action sits exactly on the range end, 450.
    EXPECT_EQ((*actions)[101].startTick, 450);
}

// The engine may hand the launch routine another spelling of the file the run checked; a different
// file whose name merely ends the same way is not the run's demo.
TEST(DemoScript, KnowsTheDemoItWasWrittenForInAnySpelling)
{
    struct Case {
        const char* launched;
        const char* scriptDemo;
        bool same;
    };
    // A launch name matches when it differs only by a missing ".dem", slash direction, letter case
    // or a leading directory. "rematch.dem" ends in "match.dem" but is another file, and an empty
    // script demo never matches.
    const Case cases[] = {
        {"match.dem", "match.dem", true},
        {"match", "match.dem", true},
        {"demos\\Match.DEM", "demos/match.dem", true},
        {"/games/tf/demos/match.dem", "demos/match.dem", true},
        {"rematch.dem", "match.dem", false},
        {"other.dem", "match.dem", false},
        {"match.dem", "", false},
        {"", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kv::recorder::IsScriptDemo(c.launched, c.scriptDemo), c.same) << c.launched << " / " << c.scriptDemo;
}

}  // namespace
