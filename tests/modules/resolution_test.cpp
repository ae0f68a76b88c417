// resolution_set against an engine mode list laid out as the engine keeps it.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <cstring>
#include <string>
#include <vector>

#include "modules/resolution.h"
#include "plugin/interfaces.h"
#include "support/console_capture.h"
#include "support/fake_engine_client.h"

using namespace kv::plugin;
using namespace kv::modules;
using namespace kv::sdk;

namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// Sorted by width, then height; the first entry's depth and rate (24, 75) differ from the rest, so
// a test can see which entry a new mode copies its depth and rate from.
const std::vector<vmode_t> kDesktopModes = {
    {800, 600, 24, 75}, {1280, 720, 32, 60}, {1280, 1024, 32, 60}, {1920, 1080, 32, 144}};

class ResolutionTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The command reaches the engine only through the global g_EngineClient, so it must point
        // at the fake before any command runs, and TearDown clears it.
        g_EngineClient = &engine;
        engine.SetModes(kDesktopModes);
    }
    void TearDown() override { g_EngineClient = nullptr; }

    void Run(const char* line)
    {
        CCommand command;
        // A line that fails to split stops the test before the command runs, so no result is read
        // from a half-built command.
        ASSERT_TRUE(command.Tokenize(line));
        resolution.CmdSet(command);
    }
    std::vector<std::string> ConsoleTexts(SpewChannel channel) const { return spew.Texts(channel); }

    kv::test::ConsoleCapture spew;
    FakeEngineClient engine;
    Resolution resolution;
};

struct InsertCase {
    const char* name;
    int width;
    int height;
    std::vector<vmode_t> expected;
};

void PrintTo(const InsertCase& c, std::ostream* os)
{
    *os << c.name;
}

class ResolutionInsert : public ResolutionTest, public testing::WithParamInterface<InsertCase> {};

TEST_P(ResolutionInsert, KeepsTheListSortedAndSwitchesWindowed)
{
    const InsertCase& c = GetParam();
    // For the first case this builds "resolution_set 640 480".
    Run(("resolution_set " + std::to_string(c.width) + " " + std::to_string(c.height)).c_str());
    EXPECT_EQ(engine.Modes(), c.expected);
    // The engine's own count word must grow along with the entries, not only the entries
    // themselves.
    EXPECT_EQ(engine.list.count, static_cast<int>(c.expected.size()));
    // The word just before the count must be untouched, which shows the count was written in its
    // own place and not one slot too early.
    EXPECT_EQ(engine.list.canary, FakeEngineClient::kCanary);
    // The trailing 1 asks for windowed mode, and the switch is sent even when the size was already
    // listed.
    EXPECT_THAT(engine.commands,
                ElementsAre("mat_setvideomode " + std::to_string(c.width) + " " + std::to_string(c.height) + " 1"));
    EXPECT_THAT(ConsoleTexts(SpewChannel::ConWarning), IsEmpty());
}

// New entries take the colour depth and refresh rate of the old first entry, wherever they go.
INSTANTIATE_TEST_SUITE_P(Sizes, ResolutionInsert,
                         testing::Values(InsertCase{"SmallerThanAllGoesFirst",
                                                    640,
                                                    480,
                                                    {{640, 480, 24, 75},
                                                     {800, 600, 24, 75},
                                                     {1280, 720, 32, 60},
                                                     {1280, 1024, 32, 60},
                                                     {1920, 1080, 32, 144}}},
                                         InsertCase{"LargerThanAllIsAppended",
                                                    2560,
                                                    1440,
                                                    {{800, 600, 24, 75},
                                                     {1280, 720, 32, 60},
                                                     {1280, 1024, 32, 60},
                                                     {1920, 1080, 32, 144},
                                                     {2560, 1440, 24, 75}}},
                                         InsertCase{"KnownWidthGoesAmongItsHeights",
                                                    1280,
                                                    800,
                                                    {{800, 600, 24, 75},
                                                     {1280, 720, 32, 60},
                                                     {1280, 800, 24, 75},
                                                     {1280, 1024, 32, 60},
                                                     {1920, 1080, 32, 144}}},
                                         InsertCase{"AlreadyListedChangesNothing", 1280, 1024, kDesktopModes}),
                         [](const testing::TestParamInfo<InsertCase>& info) { return std::string(info.param.name); });

TEST_F(ResolutionTest, EmptyListTakesTheCommonDepthAndRate)
{
    engine.SetModes({});
    Run("resolution_set 1000 700");
    // With no first entry to copy from, the new entry takes 32 bits and 60 Hz.
    EXPECT_EQ(engine.Modes(), (std::vector<vmode_t>{{1000, 700, 32, 60}}));
    EXPECT_THAT(engine.commands, ElementsAre("mat_setvideomode 1000 700 1"));
}

TEST_F(ResolutionTest, ArgumentsOtherThanTwoGiveTheUsage)
{
    // "1920x1080" is a single argument, so it counts as one argument and also gets the usage text.
    for (const char* line : {"resolution_set", "resolution_set 1920x1080", "resolution_set 1920 1080 60"}) Run(line);
    EXPECT_THAT(ConsoleTexts(SpewChannel::ConMsg),
                ElementsAre("Usage:  resolution_set <width> <height>\n", "Usage:  resolution_set <width> <height>\n",
                            "Usage:  resolution_set <width> <height>\n"));
    EXPECT_EQ(engine.Modes(), kDesktopModes);
    EXPECT_THAT(engine.commands, IsEmpty());
}

class ResolutionRefusedSize : public ResolutionTest, public testing::WithParamInterface<const char*> {};

TEST_P(ResolutionRefusedSize, ChangesNothing)
{
    // Each line is refused before the list or the command queue is touched.
    Run(GetParam());
    EXPECT_THAT(ConsoleTexts(SpewChannel::ConWarning),
                ElementsAre("resolution_set: width and height must be whole numbers from 1 to 32767\n"));
    EXPECT_EQ(engine.Modes(), kDesktopModes);
    EXPECT_THAT(engine.commands, IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Sizes, ResolutionRefusedSize,
                         testing::Values("resolution_set 1920 abc", "resolution_set 0 600", "resolution_set -800 600",
                                         "resolution_set 800 32768", "resolution_set 800 99999999999999999999",
                                         "resolution_set 800px 600", "resolution_set 800 \"\""));

TEST_F(ResolutionTest, LeadingBlanksAndPlusSignAreNumbersStill)
{
    // The quotes keep " +1000" as one argument; the blank and the plus sign are accepted, and the
    // command sent carries the plain number 1000.
    Run("resolution_set \" +1000\" 700");
    EXPECT_THAT(engine.commands, ElementsAre("mat_setvideomode 1000 700 1"));
}

TEST_F(ResolutionTest, LargestSizeStillFitsTheCommandLine)
{
    // 32767 is the largest size accepted, and both values still fit in the command line that is
    // sent.
    Run("resolution_set 32767 32767");
    EXPECT_THAT(engine.commands, ElementsAre("mat_setvideomode 32767 32767 1"));
}

// The engine's list must be able to take the entry, and its own count must be the one it reported.
struct RefusedListCase {
    // Used as the test's name through the name generator.
    const char* name;
    int listed;  // modes in the list, 1xN from 1x1 up
    int engineCount;  // the count before entry 0
    int reportedCount;  // the count GetVideoModes gives
    const char* message;
};

void PrintTo(const RefusedListCase& c, std::ostream* os)
{
    *os << c.name;
}

class ResolutionRefusedList : public ResolutionTest, public testing::WithParamInterface<RefusedListCase> {};

TEST_P(ResolutionRefusedList, AbortsTheCommandBeforeAnyChange)
{
    const RefusedListCase& c = GetParam();
    std::vector<vmode_t> modes;
    // Builds modes 1x1, 1x2, and so on, so the list is sorted and never already holds 1024x768.
    for (int i = 0; i < c.listed; ++i) modes.push_back({1, i + 1, 32, 60});
    engine.SetModes(modes);
    engine.list.count = c.engineCount;
    engine.reportedCount = c.reportedCount;
    // A copy of the whole block, canary and unused slots included, so any write at all shows up in
    // the byte compare below.
    const FakeEngineClient::ModeList before = engine.list;

    Run("resolution_set 1024 768");

    EXPECT_THAT(ConsoleTexts(SpewChannel::ConWarning), ElementsAre(c.message));
    EXPECT_EQ(std::memcmp(&engine.list, &before, sizeof(before)), 0);
    EXPECT_THAT(engine.commands, IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Lists, ResolutionRefusedList,
    testing::Values(RefusedListCase{"Full", 512, 512, 512, "Video mode array is full. Can't add any more modes."},
                    RefusedListCase{"CountMismatch", 4, 5, 4, "Failed to access video mode count. Aborting."},
                    RefusedListCase{"NegativeCount", 0, -1, -1, "Failed to access video mode count. Aborting."}),
    [](const testing::TestParamInfo<RefusedListCase>& info) { return std::string(info.param.name); });

TEST_F(ResolutionTest, CountWithoutEntriesIsRefusedUnread)
{
    engine.SetModes(kDesktopModes);
    // A count with a null array must be refused before any entry is read.
    engine.withoutEntries = true;
    Run("resolution_set 1024 768");
    EXPECT_THAT(ConsoleTexts(SpewChannel::ConWarning), ElementsAre("Failed to access video mode count. Aborting."));
    EXPECT_THAT(engine.commands, IsEmpty());
}

TEST_F(ResolutionTest, FullListThatHoldsTheSizeStillSwitches)
{
    std::vector<vmode_t> modes;
    // Heights run from 256 to 256 + 511 = 767, so 1024x767 is the last entry and is already
    // listed.
    for (int i = 0; i < 512; ++i) modes.push_back({1024, 256 + i, 32, 60});
    engine.SetModes(modes);
    Run("resolution_set 1024 767");
    // The list is full but holds the size, so nothing is added and the switch is still sent.
    EXPECT_EQ(engine.list.count, 512);
    EXPECT_THAT(engine.commands, ElementsAre("mat_setvideomode 1024 767 1"));
    EXPECT_THAT(ConsoleTexts(SpewChannel::ConWarning), IsEmpty());
}

}  // namespace
