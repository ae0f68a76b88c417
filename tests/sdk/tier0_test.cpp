// The game's tier0: console channels through its output function, the fatal error, the command line;
// and the module folder.
#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif
#include <gtest/gtest.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "support/console_capture.h"
#include "tier0/dbg.h"
#include "tier0/icommandline.h"
#include "tier0/platform.h"
#include "tier1/interface.h"

using namespace kv::sdk;

namespace {

// ConsoleCapture installs its own sink for this scope. The checks show that arguments are
// formatted before the sink sees them, that only ConColorMsg carries a colour, and that no channel
// adds a line break, as the bare "[kelvarin] " shows.
TEST(Spew, EachFunctionWritesItsChannelWithoutAddingALineBreak)
{
    kv::test::ConsoleCapture spew;
    const Color teal(0, 153, 153, 255);
    ConColorMsg(teal, "[%s] ", "kelvarin");
    Msg("Loaded %i/%i modules!\n", 3, 4);
    Warning("- %s\n", "Recorder");
    ConMsg("Usage:  recorder_start <filename>\n");
    ConWarning("%s", "Not in a demo!\n");
    EXPECT_EQ(spew.Writes(),
              (std::vector<kv::test::ConsoleWrite>{
                  {SpewChannel::ConColorMsg, teal, "[kelvarin] "},
                  {SpewChannel::Msg, std::nullopt, "Loaded 3/4 modules!\n"},
                  {SpewChannel::Warning, std::nullopt, "- Recorder\n"},
                  {SpewChannel::ConMsg, std::nullopt, "Usage:  recorder_start <filename>\n"},
                  {SpewChannel::ConWarning, std::nullopt, "Not in a demo!\n"},
              }));
}

// A text of a few thousand characters (tier0 formats into a buffer of about 5,000) arrives whole, in
// one write.
TEST(Spew, LongTextArrivesWholeInOneWrite)
{
    kv::test::ConsoleCapture spew;
    const std::string text(4000, 'x');
    Msg("%s", text.c_str());
    // ASSERT stops the test here, so the indexing below never runs on an empty vector.
    ASSERT_EQ(spew.Writes().size(), 1u);
    EXPECT_EQ(spew.Writes()[0].text, text);
}

TEST(Spew, DefaultSinkNamesTheChannelOnStderr)
{
    // Passing nullptr brings back the default sink that writes to stderr; the sink in place before
    // is kept so it can be restored.
    const SpewChannelSink_t previous = SetSpewChannelSink(nullptr);
    testing::internal::CaptureStderr();
    ConColorMsg(Color(0, 153, 0, 255), "+ %s\n", "Recorder");
    Warning("- %s", "Resolution");
    const std::string output = testing::internal::GetCapturedStderr();
    SetSpewChannelSink(previous);
    // Shows the default format: "[Channel r,g,b,a] " before coloured text and "[Channel] " before
    // the rest. The Warning ends without a line break because none was given.
    EXPECT_EQ(output, "[ConColorMsg 0,153,0,255] + Recorder\n[Warning] - Resolution\n");
}

TEST(ErrorDeathTest, WithoutHandlerReportsAndEndsTheProcess)
{
    // The block runs in a child process, so clearing the sink and the handler there leaves this
    // process unchanged. The brackets are escaped because the expected stderr text is a regular
    // expression.
    EXPECT_EXIT(
        {
            SetSpewChannelSink(nullptr);
            SetErrorHandler(nullptr);
            Error("%s", "factory is null");
        },
        testing::ExitedWithCode(1), "\\[Error\\] factory is null");
}

TEST(Error, HandlerSeesTheMessageAndNothingAfterTheCallRuns)
{
    kv::test::ConsoleCapture spew;
    // Throwing is the only way out of Error that keeps the process alive; the next test shows that
    // a handler which returns still ends it.
    const ErrorHandlerFunc_t previous = SetErrorHandler([](const char* message) { throw std::runtime_error(message); });
    bool ranAfterError = false;
    try {
        Error("gameClientFactory is null");
        ranAfterError = true;
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "gameClientFactory is null");
    }
    SetErrorHandler(previous);
    EXPECT_FALSE(ranAfterError);
    // The message is also written on the Error channel, with no colour and no line break added.
    EXPECT_EQ(spew.Writes(),
              (std::vector<kv::test::ConsoleWrite>{{SpewChannel::Error, std::nullopt, "gameClientFactory is null"}}));
}

TEST(ErrorDeathTest, AHandlerThatReturnsStillEndsTheProcess)
{
    EXPECT_EXIT(
        {
            SetErrorHandler([](const char*) {});
            Error("returned");
        },
        testing::ExitedWithCode(1), "");
}

TEST(CommandLine, CheckParmFindsParametersAndTheirValues)
{
    ICommandLine* commandLine = CommandLine_Tier0();
    commandLine->CreateCmdLine("hl2.exe -game tf -nosteam +map \"cp well\" -width 1280");
    EXPECT_STREQ(commandLine->GetCmdLine(), "hl2.exe -game tf -nosteam +map \"cp well\" -width 1280");

    const char* value = "unset";
    // CheckParm returns the stored spelling of the parameter and, through the second argument, the
    // argument that follows it.
    EXPECT_STREQ(commandLine->CheckParm("-nosteam", &value), "-nosteam");
    EXPECT_STREQ(value, "+map");  // the next argument, even when it is itself a parameter
    // Matching ignores case, and the stored lower-case spelling is what comes back.
    EXPECT_STREQ(commandLine->CheckParm("-NoSteam"), "-nosteam");
    EXPECT_STREQ(commandLine->CheckParm("-game", &value), "-game");
    EXPECT_STREQ(value, "tf");
    // The quoted "cp well" comes back as a single value with its quotes removed.
    EXPECT_STREQ(commandLine->ParmValue("+map"), "cp well");
    EXPECT_EQ(commandLine->ParmValue("-width", 0), 1280);
    EXPECT_EQ(commandLine->ParmValue("-height", 720), 720);
    EXPECT_EQ(commandLine->CheckParm("-steam", &value), nullptr);
    // On a miss the value pointer is set to null, not left as it was.
    EXPECT_EQ(value, nullptr);
    EXPECT_EQ(commandLine->CheckParm("hl2.exe"), nullptr);  // the program is not a parameter
    // Index 0 is the program, so "-game", the first argument after it, is found at 1.
    EXPECT_EQ(commandLine->FindParm("-game"), 1);
    EXPECT_STREQ(commandLine->GetParm(0), "hl2.exe");

    // RemoveParm drops the parameter together with its value "tf", as the next two checks show.
    commandLine->RemoveParm("-game");
    EXPECT_EQ(commandLine->CheckParm("-game"), nullptr);
    EXPECT_EQ(commandLine->CheckParm("tf"), nullptr);
    commandLine->AppendParm("-novid", nullptr);
    // The text is rebuilt from the remaining arguments: "cp well" is quoted again and "-novid" is
    // added at the end with no value.
    EXPECT_STREQ(commandLine->GetCmdLine(), "hl2.exe -nosteam +map \"cp well\" -width 1280 -novid");

    char program[] = "host";
    char nosteam[] = "-nosteam";
    char* argv[] = {program, nosteam};
    commandLine->CreateCmdLine(2, argv);
    EXPECT_NE(commandLine->CheckParm("-nosteam"), nullptr);
    // An empty line leaves no arguments at all, not even a program name.
    commandLine->CreateCmdLine("");
    EXPECT_EQ(commandLine->CheckParm("-nosteam"), nullptr);
    EXPECT_EQ(commandLine->ParmCount(), 0);
}

TEST(ModuleDirectory, DefaultsToTheExecutablesFolderAndCanBeMoved)
{
    // The buffer is zeroed and one byte is held back, because readlink does not add a terminating
    // NUL.
    char self[4096] = {};
#ifdef _WIN32
    ASSERT_GT(GetModuleFileNameA(nullptr, self, sizeof(self) - 1), 0u);
    const std::string executable = self;
    // Keeps everything before the last separator; either slash counts on Windows.
    const std::string folder = executable.substr(0, executable.find_last_of("\\/"));
#else
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof(self) - 1), 0);
    const std::string executable = self;
    const std::string folder = executable.substr(0, executable.rfind('/'));
#endif

    EXPECT_EQ(std::string(Sys_GetModuleDirectory()), folder);
    Sys_SetModuleDirectory("/nonexistent/game");
    EXPECT_STREQ(Sys_GetModuleDirectory(), "/nonexistent/game");
    // A null pointer goes back to the default: the executable's own folder.
    Sys_SetModuleDirectory(nullptr);
    EXPECT_EQ(std::string(Sys_GetModuleDirectory()), folder);
}

}  // namespace
