#include "engine/demo/demo_player.h"

#include <gtest/gtest.h>

#include "demo_file.h"
#include "engine/filesystem/host_file_system.h"
#include "spew_capture.h"
#include "temp_directory.h"

namespace {

class DemoPlayerTest : public testing::Test {
protected:
    void SetUp() override
    {
        fs.SetRoot(mod.Path());
        player.SetFileSystem(&fs);
        WriteDemoHeaderFile(mod.Path() / "five.dem", 5);
    }

    TempDirectory mod;
    host::HostFileSystem fs;
    host::DemoPlayer player;
    SpewCapture spew;
};

TEST_F(DemoPlayerTest, PlaysOneTickPerFrameUntilTheHeadersTickCount)
{
    ASSERT_TRUE(player.Play("five"));
    EXPECT_TRUE(player.IsPlaying());
    EXPECT_EQ(player.Tick(), 0);
    EXPECT_EQ(player.TickCount(), 5);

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
    EXPECT_FALSE(player.IsPlaying());
    EXPECT_EQ(spew.Lines().back(), "[ConMsg] Demo playback of five.dem stopped at tick 5.\\n");
}

TEST_F(DemoPlayerTest, RefusesWhatIsNoDemoAndKeepsPlaying)
{
    ASSERT_TRUE(player.Play("five.dem"));
    EXPECT_FALSE(player.Play("missing"));
    EXPECT_TRUE(player.IsPlaying());
    EXPECT_EQ(spew.Lines().back(), "[ConWarning] Unable to play demo \"missing.dem\"\\n");
}

}  // namespace
