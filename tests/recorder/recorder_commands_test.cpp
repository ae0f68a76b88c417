// recorder_start, recorder_stop, recorder_progress and recorder_spec typed at the console.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "recorder/output_names.h"
#include "support/recorder_world.h"

using namespace kv::recorder;

namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// The usage line as the console capture logs it, its newline showing as the two characters
// backslash and n.
const std::string kStartUsage = "[ConMsg] Usage:  recorder_start <filename>\\n";
// The event that ends every refused recorder_start, except one refused because a recording already
// runs.
const std::string kFailed = "[kelvarin] RECORDER_FAILED";

class RecorderCommands : public testing::Test {
protected:
    void SetUp() override { world.WriteDemo("match.dem", 1000); }

    void PlayDemo()
    {
        // Takes the output of playdemo so that the next Run returns only the lines of the command
        // under test.
        world.Run("playdemo match");
        world.TakeOutput();
    }

    std::vector<std::string> Run(const std::string& line)
    {
        // Runs one console line and returns the output taken straight after it, so each
        // expectation sees that command's lines alone.
        world.Run(line);
        return world.TakeOutput();
    }

    // The file the capture was last started with, without its directory.
    static std::string StartedFileName()
    {
        // Keeps the text after the last separator, so "<mod><sep>clip.mp4" gives "clip.mp4"; with
        // no separator, rfind's npos plus one wraps to zero and the whole path comes back.
        const std::string& path = TheFakeCapture().path;
        return path.substr(path.rfind(kPathSeparator) + 1);
    }

    RecorderWorld world;
};

// Every recorder_start that leaves nothing recording ends in RECORDER_FAILED, so a program that asked for
// a recording learns that none started; one refused because a recording runs leaves that recording
// to tell its own end.
TEST_F(RecorderCommands, StartChecksArgumentsThenDemoThenRecording)
{
    // With no argument the usage wins even outside a demo, so the arguments are checked before the
    // demo.
    EXPECT_THAT(Run("recorder_start"), ElementsAre(kStartUsage, kFailed));
    EXPECT_THAT(Run("recorder_start clip"), ElementsAre("[ConWarning] Not in a demo!\\n", kFailed));
    // Forcing the recording flag shows that a recording already running suppresses RECORDER_FAILED
    // even when the refusal is for the missing demo.
    RecorderProbe::SetRecording(world.recorder(), true);
    EXPECT_THAT(Run("recorder_start clip"), ElementsAre("[ConWarning] Not in a demo!\\n"));
    RecorderProbe::SetRecording(world.recorder(), false);

    PlayDemo();
    EXPECT_THAT(Run("recorder_start"), ElementsAre(kStartUsage, kFailed));
    EXPECT_THAT(Run("recorder_start two words"), ElementsAre(kStartUsage, kFailed));
    Run("recorder_start clip");
    ASSERT_TRUE(RecorderProbe::Recording(world.recorder()));
    EXPECT_THAT(Run("recorder_start other"), ElementsAre("[ConWarning] Already recording!\\n"));
    // The refused second start reaches the capture no more than the first one did: Start appears
    // exactly once.
    EXPECT_THAT(TheFakeCapture().calls, testing::Contains("Start").Times(1));
}

TEST_F(RecorderCommands, StartTakesTheWholeArgumentAsTheName)
{
    PlayDemo();
    for (const char* name : {"match(1)", "it's", "{x}", "\"two words\""}) {
        TheFakeCapture().calls.clear();
        Run(std::string("recorder_start ") + name);
        ASSERT_TRUE(RecorderProbe::Recording(world.recorder())) << name;
        Run("recorder_stop");
        std::string expected = name;
        // The quoted case is one argument whose quotes the console strips, so it expects "two
        // words.mp4".
        std::erase(expected, '"');
        EXPECT_EQ(StartedFileName(), expected + ".mp4");
    }
}

TEST_F(RecorderCommands, StartRefusesANameThatCannotNameARecording)
{
    PlayDemo();
    EXPECT_THAT(Run("recorder_start ../clip"),
                ElementsAre("[ConWarning] Invalid file name \"../clip\": it must name a file inside the output "
                            "directory!\\n",
                            kFailed));
    EXPECT_THAT(Run("recorder_start \"\""),
                ElementsAre("[ConWarning] Invalid file name \"\": the name is empty!\\n", kFailed));
    const std::string tooLong(240, 'n');
    // 240 characters plus ".mp4" make 244, over the 228 the message allows.
    EXPECT_THAT(Run("recorder_start " + tooLong),
                ElementsAre("[ConWarning] Invalid file name \"" + tooLong +
                                "\": it is too long (244 characters with \".mp4\"; a file name may have 228)!\\n",
                            kFailed));
    // The 0xff byte can never appear in UTF-8, so the name is refused before any file is made.
    EXPECT_THAT(Run("recorder_start clip\xff"),
                ElementsAre("[ConWarning] Invalid file name \"clip\xff\": it is not UTF-8 text!\\n", kFailed));
    EXPECT_THAT(Run("recorder_start clip:stream"),
                ElementsAre("[ConWarning] Invalid file name \"clip:stream\": colons are not allowed!\\n", kFailed));
    EXPECT_FALSE(RecorderProbe::Recording(world.recorder()));
    // None of the refused names reached the capture at all.
    EXPECT_THAT(TheFakeCapture().calls, IsEmpty());
}

TEST_F(RecorderCommands, StopNeedsARecordingAndIgnoresItsArguments)
{
    EXPECT_THAT(Run("recorder_stop"), ElementsAre("[ConWarning] Not recording!\\n"));
    PlayDemo();
    Run("recorder_start clip");
    // Extra words after recorder_stop are ignored rather than refused.
    Run("recorder_stop now please");
    EXPECT_FALSE(RecorderProbe::Recording(world.recorder()));
    EXPECT_THAT(TheFakeCapture().calls, testing::Contains("Stop"));
}

TEST_F(RecorderCommands, ProgressReportsWhileRecordingAndTheSkipOtherwise)
{
    struct Case {
        const char* line;
        std::vector<std::string> output;
    };
    // Outside a demo recorder_progress prints nothing, whatever its argument.
    const std::vector<Case> outsideDemo = {
        {"recorder_progress 0", {}},
        {"recorder_progress 42", {}},
    };
    for (const Case& c : outsideDemo) EXPECT_EQ(Run(c.line), c.output) << c.line;

    PlayDemo();
    // While idle in a demo, exactly one argument reading as zero ("0", "-0", and "abc" too) gives
    // DEMO_SKIP; 5, no argument or two arguments give nothing.
    const std::vector<Case> idle = {
        {"recorder_progress 0", {"[kelvarin] DEMO_SKIP"}},
        {"recorder_progress abc", {"[kelvarin] DEMO_SKIP"}},
        {"recorder_progress -0", {"[kelvarin] DEMO_SKIP"}},
        {"recorder_progress 5", {}},
        {"recorder_progress", {}},
        {"recorder_progress 0 0", {}},
    };
    for (const Case& c : idle) EXPECT_EQ(Run(c.line), c.output) << c.line;

    Run("recorder_start clip");
    world.TakeOutput();
    // While recording, a single argument is echoed unchanged after RECORDER_PROGRESS_, "%d"
    // included; no argument or two give nothing.
    const std::vector<Case> recording = {
        {"recorder_progress 42", {"[kelvarin] RECORDER_PROGRESS_42"}},
        {"recorder_progress abc", {"[kelvarin] RECORDER_PROGRESS_abc"}},
        {"recorder_progress 50%d", {"[kelvarin] RECORDER_PROGRESS_50%d"}},
        {"recorder_progress 0", {"[kelvarin] RECORDER_PROGRESS_0"}},
        {"recorder_progress", {}},
        {"recorder_progress 1 2", {}},
    };
    for (const Case& c : recording) EXPECT_EQ(Run(c.line), c.output) << c.line;
}

TEST_F(RecorderCommands, SpecSpectatesTheWholeFirstArgumentDuringADemo)
{
    // Outside a demo recorder_spec is silent; in one, only the first argument is spectated.
    EXPECT_THAT(Run("recorder_spec STEAM_1:0:1002"), IsEmpty());
    PlayDemo();
    EXPECT_THAT(Run("recorder_spec"), IsEmpty());
    EXPECT_THAT(Run("recorder_spec STEAM_1:0:1002 and more"), ElementsAre("[ConMsg] Spectating \"STEAM_1:0:1002\"\\n"));
    // A quoted argument keeps its semicolon, so the name stays whole instead of splitting the
    // command.
    EXPECT_THAT(Run("recorder_spec \"a;b\""), ElementsAre("[ConMsg] Spectating \"a;b\"\\n"));
    EXPECT_THAT(Run("recorder_spec a\"b"),
                ElementsAre("[ConWarning] Invalid player \"a\"b\": double quotes and control characters are not "
                            "allowed!\\n"));
}

}  // namespace
