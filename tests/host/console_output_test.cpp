/*
 * Checks the two ways a console write becomes text. FormatConsoleWrite gives one escaped line that
 * names the channel and, when a colour is given, its four components, so a trailing line break
 * shows as a visible escape. FormatReadableConsoleWrite gives the text as a terminal shows it,
 * wrapped in a 24-bit foreground colour sequence without the alpha, with the final line break kept
 * after the reset.
 */
#include "engine/console/console_output.h"

#include <gtest/gtest.h>

using namespace kv::sdk;

namespace {

TEST(ConsoleOutputFormat, NamesChannelAndColourAndKeepsEachWriteOnOneLine)
{
    const Color teal(0, 153, 153, 255);
    // The colour prints as red,green,blue,alpha, and the text's trailing space survives before the
    // one real break the formatter adds.
    EXPECT_EQ(kv::host::FormatConsoleWrite(SpewChannel::ConColorMsg, &teal, "[kelvarin] "),
              "[ConColorMsg 0,153,153,255] [kelvarin] \n");
    // A real line break in the text becomes backslash-n, so each write stays on one output line.
    EXPECT_EQ(kv::host::FormatConsoleWrite(SpewChannel::Msg, nullptr, "Loading modules...\n"),
              "[Msg] Loading modules...\\n\n");
    // A write without a line break is told apart from one with it.
    EXPECT_EQ(kv::host::FormatConsoleWrite(SpewChannel::ConWarning, nullptr, "Demo file \"a.dem\" not found!"),
              "[ConWarning] Demo file \"a.dem\" not found!\n");
    EXPECT_EQ(kv::host::FormatConsoleWrite(SpewChannel::Warning, nullptr, "- Recorder\n"), "[Warning] - Recorder\\n\n");
    EXPECT_EQ(kv::host::FormatConsoleWrite(SpewChannel::Error, nullptr, "factory is null"),
              "[Error] factory is null\n");
    // Even an empty write yields its tag and a line break.
    EXPECT_EQ(kv::host::FormatConsoleWrite(SpewChannel::ConMsg, nullptr, ""), "[ConMsg] \n");
}

TEST(ConsoleOutputFormat, EscapesBackslashesAndControlBytes)
{
    // The literal is split so that a is not read as part of the \x7f escape; backslashes double,
    // CR, tab and LF take short escapes, and other control bytes become \x and two hex digits.
    EXPECT_EQ(kv::host::FormatConsoleWrite(SpewChannel::Msg, nullptr,
                                           "C:\\dir\\n\r\t\x01\x7f"
                                           "a\nb"),
              "[Msg] C:\\\\dir\\\\n\\r\\t\\x01\\x7fa\\nb\n");
}

// The log prefix and its text are two writes; shown as the game shows them they make one line again.
TEST(ConsoleOutputFormat, ReadableFormShowsTheTextInItsColour)
{
    const Color teal(0, 153, 153, 255);
    const Color green(0, 153, 0, 255);
    EXPECT_EQ(kv::host::FormatReadableConsoleWrite(SpewChannel::ConColorMsg, &teal, "[kelvarin] ") +
                  kv::host::FormatReadableConsoleWrite(SpewChannel::ConColorMsg, &green, "+ Recorder\n"),
              "\x1b[38;2;0;153;153m[kelvarin] \x1b[0m\x1b[38;2;0;153;0m+ Recorder\x1b[0m\n");
    // Msg without a colour gets no escape sequence at all.
    EXPECT_EQ(kv::host::FormatReadableConsoleWrite(SpewChannel::Msg, nullptr, "Loading modules...\n"),
              "Loading modules...\n");
    // ConWarning with no colour of its own is given a fixed red.
    EXPECT_EQ(kv::host::FormatReadableConsoleWrite(SpewChannel::ConWarning, nullptr, "Not recording!\n"),
              "\x1b[38;2;255;96;96mNot recording!\x1b[0m\n");
    // Inner breaks stay as they are, and with no trailing break the reset ends the output.
    EXPECT_EQ(kv::host::FormatReadableConsoleWrite(SpewChannel::Error, nullptr, "a\nb"),
              "\x1b[38;2;255;32;32ma\nb\x1b[0m");
    // An empty write produces nothing, not even an empty colour pair.
    EXPECT_EQ(kv::host::FormatReadableConsoleWrite(SpewChannel::ConColorMsg, &teal, ""), "");
}

}  // namespace
