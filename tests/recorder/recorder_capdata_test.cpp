// Capture data: one line per captured frame with the demo tick and the observed player's position.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#ifndef _WIN32  // a full disk is made with Linux facilities (see CMakeLists.txt)
#include "encoder_support/full_disk.h"
#endif
#include "recorder/cap_data.h"
#include "recorder/output_names.h"
#include "support/console_text.h"
#include "support/recorder_world.h"

using namespace kv::recorder;

namespace {

using testing::ElementsAre;
using testing::HasSubstr;

TEST(CapDataText, OneLinePerSampleWithTwoDecimals)
{
    EXPECT_EQ(FormatCapData({{1234, 1.0f, -2.5f, 3.14159f}}), "1234 1.00 -2.50 3.14\n");
    EXPECT_EQ(FormatCapData({{0, 0.0f, 0.0f, 0.0f}, {-7, 0.126f, -0.004f, 1e6f}}),
              "0 0.00 0.00 0.00\n-7 0.13 -0.00 1000000.00\n");
    EXPECT_EQ(FormatCapData({}), "");
    // Far outside any world: the line is written whole rather than cut at the line buffer.
    const std::string huge = FormatCapData({{1, 1e30f, -1e30f, 1e30f}});
    EXPECT_GT(huge.size(), 96u);
    EXPECT_EQ(huge.back(), '\n');
    EXPECT_EQ(std::count(huge.begin(), huge.end(), '\n'), 1);
}

TEST(CapDataText, RecognisesOnlyTheLinesItWrites)
{
    const std::vector<CapSample> samples = {{1234, 1.0f, -2.5f, 3.14159f}, {-7, 0.0f, -0.004f, 1e30f}};
    std::istringstream written(FormatCapData(samples));
    for (std::string line; std::getline(written, line);) EXPECT_TRUE(IsCapDataLine(line)) << line;
    for (const char* line : {"0 0.00 0.00 0.00", "12 nan -nan inf", "5 -inf 1.00 2.00"})
        EXPECT_TRUE(IsCapDataLine(line)) << line;
    for (const char* line :
         {"", "\"GameInfo\"", "1 1.00 2.00", "1 1.00 2.00 3.00 ", "1 1.0 2.00 3.00", "1 1.000 2.00 3.00",
          "1.5 1.00 2.00 3.00", "1 1.00 2.00 3.00\r", "1  1.00 2.00 3.00", "- 1.00 2.00 3.00", "1 .00 2.00 3.00"})
        EXPECT_FALSE(IsCapDataLine(line)) << line;
}

class RecorderCapData : public testing::Test {
protected:
    void SetUp() override
    {
        world.WriteDemo("match.dem", 1500);
        world.TakeOutput();
    }

    std::string InMod(const std::string& name) const { return world.Mod().string() + kPathSeparator + name; }

    static std::vector<std::string> FileLines(const std::string& path)
    {
        std::ifstream file(path, std::ios::binary);
        std::vector<std::string> lines;
        for (std::string line; std::getline(file, line);) lines.push_back(line);
        return lines;
    }

    // The line the host's entity `index` gives at `tick`.
    static std::string ExpectedLine(int index, int tick)
    {
        float origin[3];
        kv::host::DemoPlayerPosition(index, tick, origin);
        char line[96];
        std::snprintf(line, sizeof(line), "%d %.2f %.2f %.2f", tick, origin[0], origin[1], origin[2]);
        return line;
    }

    // The frame count of the recording's summary line.
    static int SummaryFrames(const std::vector<std::string>& output)
    {
        for (const std::string& line : output) {
            const std::size_t at = line.find("s (");
            if (line.find("Finished recording") != std::string::npos && at != std::string::npos)
                return std::stoi(line.substr(at + 3));
        }
        return -1;
    }

    RecorderWorld world;
};

TEST_F(RecorderCapData, EveryFrameOfARunHasItsLineWithTheSpectatedPlayer)
{
    world.Run("recorder_opt_capdata 1; recorder_run clip match 100 1300 STEAM_1:0:1002");
    world.PlayDemoToEnd();
    const std::vector<std::string> output = world.TakeOutput();

    const std::vector<std::string> lines = FileLines(InMod("clip.txt"));
    // More frames than the room made at start: none is lost.
    ASSERT_EQ(static_cast<int>(lines.size()), SummaryFrames(output));
    ASSERT_EQ(lines.size(), 1200u);
    // Frames start with the tick after recorder_start ran and end with the tick of recorder_stop.
    for (std::size_t i = 0; i < lines.size(); ++i)
        ASSERT_EQ(lines[i], ExpectedLine(2, 101 + static_cast<int>(i))) << "line " << i;
    EXPECT_TRUE(RecorderProbe::CapSamples(world.recorder()).empty());
    EXPECT_EQ(RecorderProbe::CapSamples(world.recorder()).capacity(), 0u);
}

TEST_F(RecorderCapData, WithoutTheOptionNoSamplerAndNoFile)
{
    world.Run("recorder_run clip match 100 300");
    world.PlayDemoToEnd();
    EXPECT_FALSE(std::filesystem::exists(InMod("clip.txt")));
    EXPECT_THAT(world.capture().calls, testing::Not(testing::Contains("SetFrameCallback set")));
}

TEST_F(RecorderCapData, TheOptionCountsAtStartTheSamplesAtStop)
{
    world.Run("playdemo match");
    // Turned off while recording: the samples taken are still written.
    world.Run("recorder_opt_capdata 1; recorder_start on");
    world.capture().CaptureFrame();
    world.Run("recorder_opt_capdata 0; recorder_stop");
    EXPECT_EQ(FileLines(InMod("on.txt")).size(), 1u);
    // Turned on while recording: no sampler, no file.
    world.Run("recorder_start off");
    world.capture().CaptureFrame();
    world.Run("recorder_opt_capdata 1; recorder_stop");
    EXPECT_FALSE(std::filesystem::exists(InMod("off.txt")));
}

TEST_F(RecorderCapData, ASecondRecordingOfTheSameNameReplacesTheFile)
{
    world.Run("playdemo match; recorder_opt_capdata 1");
    for (int frames : {5, 2}) {
        world.Run("recorder_start clip");
        for (int i = 0; i < frames; ++i) world.capture().CaptureFrame();
        world.Run("recorder_stop");
    }
    EXPECT_EQ(FileLines(InMod("clip.txt")).size(), 2u);
}

// Capture data that cannot be written whole fails the recording although its video was saved: a
// warning names the file and why, the recording ends with RECORDER_FAILED in place of RECORDER_STOP,
// and whatever was at the file's name stays as it was.
TEST_F(RecorderCapData, AFileThatCannotBeWrittenFailsTheRecording)
{
    world.Run("playdemo match; recorder_opt_capdata 1; recorder_start clip");
    world.capture().CaptureFrame();
    std::filesystem::create_directory(InMod("clip.txt"));  // a folder where the file should go, once started
    world.TakeOutput();
    world.Run("recorder_stop");
    const std::vector<std::string> output = world.TakeOutput();
    ASSERT_EQ(output.size(), 3u);
    EXPECT_THAT(
        output[0],
        testing::StartsWith("[ConWarning] Failed to write capdata to " + kv::test::AsLogged(InMod("clip.txt")) + ": "));
    EXPECT_EQ(output[1],
              "[ConWarning] Recording <clip.mp4> failed: its capture data was not saved (the video is in " +
                  kv::test::AsLogged(InMod("clip.mp4")) + ")\\n");
    EXPECT_EQ(output[2], "[kelvarin] RECORDER_FAILED");
    EXPECT_TRUE(RecorderProbe::CapSamples(world.recorder()).empty());
    EXPECT_TRUE(std::filesystem::is_directory(InMod("clip.txt")));
    // Nothing else is left in the folder: the demo, the folder at the name, and no temporary file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(world.Mod()), std::filesystem::directory_iterator()),
              2);
}

#ifndef _WIN32  // a full disk is made with Linux facilities (see CMakeLists.txt)
// The disk fills while the file is written, from its first line or part way through: the earlier
// capture data of the name is kept whole, no temporary file is left, and the recording fails.
TEST_F(RecorderCapData, AFullDiskKeepsTheEarlierFileAndFailsTheRecording)
{
    const std::string earlier = "102 230.00 -115.00 27.50\n";
    for (const std::size_t diskBytes : {4096u, 16384u}) {
        SCOPED_TRACE(diskBytes);
        const encoder_test::SmallFileSystem disk(diskBytes);
        if (!disk.Mounted()) GTEST_SKIP() << "mounting a small file system needs root";
        const std::string path = (disk.Path() / "clip.txt").string();
        std::ofstream(path, std::ios::binary) << earlier;
        world.Run("playdemo match; recorder_opt_capdata 1; recorder_outdir " + disk.Path().string() +
                  "; recorder_start clip");
        for (int frame = 0; frame < 2000; ++frame) world.capture().CaptureFrame();  // some 50 KB of text
        world.TakeOutput();
        world.Run("recorder_stop");
        EXPECT_THAT(world.TakeOutput(),
                    ElementsAre("[ConWarning] Failed to write capdata to " + kv::test::AsLogged(path) +
                                    ": No space left on device\\n",
                                HasSubstr("failed: its capture data was not saved"), "[kelvarin] RECORDER_FAILED"));
        std::ifstream kept(path, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), earlier);
        EXPECT_EQ(
            std::distance(std::filesystem::directory_iterator(disk.Path()), std::filesystem::directory_iterator()), 1);
        world.Run("stopdemo; recorder_outdir \"\"");
        world.TakeOutput();
    }
}
#endif

// Only an earlier recording's capture data may be replaced; anything else at the file's name refuses
// the recording before it starts, and stays as it was.
TEST_F(RecorderCapData, ReplacesOnlyEarlierCaptureData)
{
    struct Case {
        const char* name;
        const char* text;  // null: a folder
        bool replaced;
    };
    const Case cases[] = {
        {"empty file", "", true},
        {"earlier capture data", "102 230.00 -115.00 27.50\n103 231.00 -115.50 27.75\n", true},
        {"game file", "\"GameInfo\"\n{\n\tgame \"kelvarin\"\n}\n", false},
        {"capture data followed by text", "102 230.00 -115.00 27.50\nnotes\n", false},
        {"folder", nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = InMod("clip.txt");
        if (c.text)
            std::ofstream(path, std::ios::binary) << c.text;
        else
            std::filesystem::create_directory(path);
        world.Run("playdemo match; recorder_opt_capdata 1");
        world.TakeOutput();
        world.Run("recorder_start clip");
        const std::vector<std::string> output = world.TakeOutput();
        EXPECT_EQ(RecorderProbe::Recording(world.recorder()), c.replaced);
        if (c.replaced) {
            world.capture().CaptureFrame();
            world.Run("recorder_stop");
            EXPECT_EQ(FileLines(path).size(), 1u);
        } else {
            EXPECT_THAT(output,
                        ElementsAre("[ConWarning] Not replacing " + kv::test::AsLogged(path) +
                                        ": it is not the capture data of a recording!\\n",
                                    "[ConWarning] Failed to start recording!\\n", "[kelvarin] RECORDER_FAILED"));
            if (c.text) {
                std::ifstream file(path, std::ios::binary);
                EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), c.text);
            }
        }
        std::filesystem::remove_all(path);
        world.Run("stopdemo");
        world.TakeOutput();
    }
}

}  // namespace
