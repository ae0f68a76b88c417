#include "engine/demo/demo_player.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "demo_file.h"
#include "engine/demo/demo_actions.h"
#include "engine/filesystem/host_file_system.h"
#include "console_lines.h"
#include "temp_directory.h"

namespace {

using testing::ElementsAre;

class DemoPlayerTest : public testing::Test {
protected:
    void SetUp() override
    {
        fs.SetRoot(mod.Path());
        player.SetFileSystem(&fs);
        player.SetCommandSink([this](std::string_view text) { commands.emplace_back(text); });
        WriteDemoHeaderFile(mod.Path() / "five.dem", 5);
    }

    void WriteScript(const char* name, const char* text) { std::ofstream(mod.Path() / name) << text; }

    TempDirectory mod;
    host::HostFileSystem fs;
    host::DemoPlayer player;
    std::vector<std::string> commands;
    kv::test::ConsoleCapture spew;
};

TEST_F(DemoPlayerTest, PlaysEveryTickUpToTheHeadersTickCountOnePerFrame)
{
    ASSERT_TRUE(player.Play("five"));
    EXPECT_TRUE(player.IsPlaying());
    EXPECT_EQ(player.Tick(), 0);
    EXPECT_EQ(player.TickCount(), 5);

    player.Frame();
    EXPECT_EQ(player.Tick(), 0);  // the first frame shows tick 0
    player.Frame();
    EXPECT_EQ(player.Tick(), 1);
    EXPECT_FALSE(player.IsSkipping());

    player.GotoTick(3);
    player.Frame();
    EXPECT_EQ(player.Tick(), 3);
    EXPECT_TRUE(player.IsSkipping());

    player.Frame();
    EXPECT_EQ(player.Tick(), 4);
    EXPECT_FALSE(player.IsSkipping());

    player.Frame();
    EXPECT_EQ(player.Tick(), 5);
    EXPECT_TRUE(player.IsPlaying());  // the last tick has its frame
    player.Frame();
    EXPECT_FALSE(player.IsPlaying());
    EXPECT_EQ(HostConsoleLines(spew).back(), "[ConMsg] Demo playback of five.dem stopped at tick 5.\\n");
}

TEST_F(DemoPlayerTest, RefusesWhatIsNoDemoAndKeepsPlaying)
{
    ASSERT_TRUE(player.Play("five.dem"));
    EXPECT_FALSE(player.Play("missing"));
    EXPECT_TRUE(player.IsPlaying());
    EXPECT_EQ(HostConsoleLines(spew).back(), "[ConWarning] Unable to play demo \"missing.dem\"\\n");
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
    player.Frame();
    EXPECT_THAT(commands, ElementsAre("first"));
    player.GotoTick(4);  // a skip runs the actions it passes when it lands
    player.Frame();
    EXPECT_THAT(commands, ElementsAre("first", "second; more", "fourth"));
    player.GotoTick(0);
    player.Frame();
    player.Frame();
    EXPECT_EQ(commands.size(), 3u);
}

TEST_F(DemoPlayerTest, StoppingForgetsTheActionsAndANewDemoReadsItsOwnScript)
{
    WriteScript("five.vdm", "demoactions { \"1\" { factory \"PlayCommands\" starttick \"3\" commands \"x\" } }");
    WriteDemoHeaderFile(mod.Path() / "other.dem", 5);
    ASSERT_TRUE(player.Play("five"));
    EXPECT_EQ(player.PendingActions().size(), 1u);
    player.Stop();
    EXPECT_TRUE(player.PendingActions().empty());
    ASSERT_TRUE(player.Play("other"));
    EXPECT_TRUE(player.PendingActions().empty());
}

TEST(DemoActions, ParsesTheEnginesKeyValueText)
{
    std::string error;
    const auto actions = host::ParseDemoActions("// a comment\nDemoActions\n{\n  \"1\"\n  {\n    name \"one\"\n"
                                                "    FACTORY PlayCommands\n    starttick 12 // inline\n"
                                                "    commands \"a; b {c}\"\n    extra \"ignored\"\n  }\n}\n",
                                                error);
    ASSERT_TRUE(actions) << error;
    ASSERT_EQ(actions->size(), 1u);
    EXPECT_EQ((*actions)[0].name, "one");
    EXPECT_EQ((*actions)[0].factory, "PlayCommands");
    EXPECT_EQ((*actions)[0].startTick, 12);
    EXPECT_EQ((*actions)[0].commands, "a; b {c}");
}

TEST(DemoActions, RefusesMalformedScripts)
{
    for (const char* text :
         {"", "actions { }", "demoactions", "demoactions { \"1\" { name \"x\" }", "demoactions { \"1\" { name } }",
          "demoactions { \"1\" { starttick \"-3\" } }", "demoactions { \"1\" { starttick \"1x\" } }",
          "demoactions { \"1\" { name \"x } }", "demoactions { \"1\" \"2\" }", "demoactions { } trailing"}) {
        std::string error;
        EXPECT_FALSE(host::ParseDemoActions(text, error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

}  // namespace
