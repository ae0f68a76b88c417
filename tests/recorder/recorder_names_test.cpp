// Output naming and the checks on names typed at the console.
#include <gtest/gtest.h>

#include <string>

#include "recorder/output_names.h"

using namespace kv::recorder;

namespace {

TEST(EnsureExtension, AppendsUnlessTheNameAlreadyEndsWithItExactly)
{
    struct Case {
        const char* name;
        const char* extension;
        const char* expected;
    };
    const Case cases[] = {
        {"clip", ".mp4", "clip.mp4"},
        {"clip.mp4", ".mp4", "clip.mp4"},
        {"clip.MP4", ".mp4", "clip.MP4.mp4"},  // compared byte for byte
        {"clip.mp", ".mp4", "clip.mp.mp4"},
        {"mp4", ".mp4", "mp4.mp4"},  // shorter than the extension
        {".mp4", ".mp4", ".mp4"},
        {"", ".mp4", ""},  // an empty name stays empty
        {nullptr, ".mp4", ""},
        {"clip", "", "clip"},
        {"clip", nullptr, "clip"},
        {"demo.DEM", ".dem", "demo.DEM.dem"},
        {"dir.mp4/x", ".mp4", "dir.mp4/x.mp4"},  // only the end counts
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EnsureExtension(c.name, c.extension), c.expected)
            << (c.name ? c.name : "(null)") << " + " << (c.extension ? c.extension : "(null)");
        // The capture ensures the extension again on the name the recorder reports: it must not change.
        EXPECT_EQ(EnsureExtension(c.expected, c.extension), c.expected) << c.expected;
    }
}

TEST(RecordingPaths, CapturePathAlwaysAddsASeparatorTheSavedPathOnlyWhenMissing)
{
    const std::string sep(1, kPathSeparator);
    EXPECT_EQ(CapturePath("/out", "clip.mp4"), "/out" + sep + "clip.mp4");
    EXPECT_EQ(SavedPath("/out", "clip.mp4"), "/out" + sep + "clip.mp4");

    const std::string endsInSeparator = "/out" + sep;
    EXPECT_EQ(CapturePath(endsInSeparator, "clip.mp4"), "/out" + sep + sep + "clip.mp4");
    EXPECT_EQ(SavedPath(endsInSeparator, "clip.mp4"), "/out" + sep + "clip.mp4");

    EXPECT_EQ(SavedPath("", "clip.mp4"), sep + "clip.mp4");
    EXPECT_EQ(CapDataPath(SavedPath("/out", "clip.mp4")), "/out" + sep + "clip.txt");
    EXPECT_EQ(CapDataPath("abc"), "abc.txt");  // too short to hold an extension: nothing is cut
}

TEST(RecordingNames, RefusesNamesThatLeaveTheirFolder)
{
    for (const char* fine : {"clip", "match (1)", "it's", "sub/clip", "a..b", "..clip", "demos/final (2)"})
        EXPECT_EQ(FileNameProblem(fine, kOutputFolder), "") << fine;
    for (const char* leaves :
         {"/etc/clip", "\\clip", "C:clip", "c:\\clip", "../clip", "sub/../../clip", "sub\\..\\..", ".."})
        EXPECT_EQ(FileNameProblem(leaves, kGameFolder), "it must name a file inside the game folder") << leaves;
    EXPECT_EQ(FileNameProblem("", kOutputFolder), "the name is empty");
}

// The temporary name a recording's file is written under adds to its name, and must still fit the
// file system's limit on one name: the last part of the name is measured, ".mp4" included.
TEST(RecordingNames, RefusesANameTooLongForItsTemporaryName)
{
    const std::string longest(kLongestRecordingName - 4, 'n');
    for (const std::string& fine :
         {longest, longest + ".mp4", "sub/" + longest, std::string(longest.size() - 4, 'n') + ".mp4.mp4"})
        EXPECT_EQ(RecordingNameProblem(fine), "") << fine.size();
    EXPECT_EQ(RecordingNameProblem(longest + "n"),
              "it is too long (229 characters with \".mp4\"; a file name may have 228)");
    EXPECT_EQ(RecordingNameProblem(std::string(247, 'n') + ".mp4"),
              "it is too long (251 characters with \".mp4\"; a file name may have 228)");
    // The other rules come first.
    EXPECT_EQ(RecordingNameProblem("../" + longest + "n"), "it must name a file inside the output directory");
}

TEST(RecordingNames, RefusesWhatWindowsWouldTakeForADeviceOrRename)
{
    const struct {
        const char* name;
        const char* problem;
    } cases[] = {
        {"CON", "it is the name of a Windows device"},
        {"con.mp4", "it is the name of a Windows device"},
        {"Nul.txt", "it is the name of a Windows device"},
        {"aux.tar.gz", "it is the name of a Windows device"},
        {"PRN", "it is the name of a Windows device"},
        {"com1", "it is the name of a Windows device"},
        {"COM9.mp4", "it is the name of a Windows device"},
        {"lpt1", "it is the name of a Windows device"},
        {"LpT9.dem", "it is the name of a Windows device"},
        {"CON .mp4", "it is the name of a Windows device"},
        {"sub/con/clip", "it is the name of a Windows device"},
        {"sub\\LPT3\\clip", "it is the name of a Windows device"},
        {"clip.", "no part of it may end in a dot or a blank"},
        {"clip ", "no part of it may end in a dot or a blank"},
        {"clip.mp4.", "no part of it may end in a dot or a blank"},
        {"sub./clip", "no part of it may end in a dot or a blank"},
        {"sub \\clip", "no part of it may end in a dot or a blank"},
        // Windows reserves these too, and a colon after a device still names it.
        {"COM0", "it is the name of a Windows device"},
        {"lpt0.mp4", "it is the name of a Windows device"},
        {"COM\xC2\xB9", "it is the name of a Windows device"},
        {"com\xC2\xB2.mp4", "it is the name of a Windows device"},
        {"lpt\xC2\xB3.mp4", "it is the name of a Windows device"},
        {"LPT\xC2\xB9", "it is the name of a Windows device"},
        {"CONIN$", "it is the name of a Windows device"},
        {"conout$.mp4", "it is the name of a Windows device"},
        {"nul:", "it is the name of a Windows device"},
        {"CON:", "it is the name of a Windows device"},
        {"com1:.mp4", "it is the name of a Windows device"},
        {"sub/aux:x", "it is the name of a Windows device"},
        // A colon names a drive, or a stream hidden inside the file before it.
        {"clip:stream", "colons are not allowed"},
        {"1:x", "colons are not allowed"},
        {"10:20", "colons are not allowed"},
        {"clip.mp4:", "colons are not allowed"},
        {"sub/a:b", "colons are not allowed"},
        // Names that only look like devices are files.
        {"CONSOLE", ""},
        {"icon", ""},
        {"com10", ""},
        {"com\xC2\xB9"
         "0",
         ""},
        {"COM\xC2\xB4", ""},  // an acute accent, no superscript digit
        {"conin", ""},
        {"lpt", ""},
        {"con_clip.mp4", ""},
        {"clip.con", ""},
        {"my nul", ""},
        {".clip", ""},
        {"clip. x", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(FileNameProblem(c.name, kOutputFolder), c.problem) << c.name;
}

// Windows converts file names to UTF-16: what is not UTF-8 text names no file there, and is refused on
// every platform.
TEST(RecordingNames, RefusesWhatIsNotUtf8Text)
{
    for (const char* bad : {"clip\xff", "\xff.mp4", "caf\xe9", "clip\xc3", "\xc0\xaf", "\xed\xa0\x80",
                            "\xf4\x90\x80\x80", "\xf8\x88\x80\x80\x80"})
        EXPECT_EQ(FileNameProblem(bad, kOutputFolder), "it is not UTF-8 text") << bad;
    for (const char* fine : {"caf\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x8e\xa5 clip", "\xef\xbf\xbd"})
        EXPECT_EQ(FileNameProblem(fine, kOutputFolder), "") << fine;
}

TEST(RecordingNames, ScriptSafeTextHoldsNoQuoteSemicolonOrControlCharacter)
{
    for (const char* fine : {"clip", "STEAM_1:0:1002", "player one", "{braces}", "(x)'y'"})
        EXPECT_TRUE(IsScriptSafe(fine)) << fine;
    for (const char* unsafe : {"a\"b", "a;quit", "a\nquit", "a\rb", "a\x01"})
        EXPECT_FALSE(IsScriptSafe(unsafe)) << unsafe;
    EXPECT_TRUE(IsQuotableArgument("a;b"));  // inside quotes a semicolon is text
    EXPECT_FALSE(IsQuotableArgument("a\"; quit"));
    EXPECT_FALSE(IsQuotableArgument("a\nquit"));
}

}  // namespace
