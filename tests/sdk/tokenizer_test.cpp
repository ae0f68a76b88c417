// How console lines split into arguments, with the default break set and with an empty one.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tier1/convar.h"

using namespace kv::sdk;

namespace {

struct TokenizeCase {
    const char* line;
    bool emptyBreakSet;
    std::vector<std::string> arguments;
    const char* argS;
};

std::vector<std::string> Arguments(const CCommand& command)
{
    std::vector<std::string> arguments;
    for (int i = 0; i < command.ArgC(); ++i) arguments.emplace_back(command.Arg(i));
    return arguments;
}

const TokenizeCase kCases[] = {
    // The default set makes each of { } ( ) ' : an argument of its own.
    {"recorder_start my(file)", false, {"recorder_start", "my", "(", "file", ")"}, "my(file)"},
    {"recorder_start my(file)", true, {"recorder_start", "my(file)"}, "my(file)"},
    {"recorder_start it's", false, {"recorder_start", "it", "'", "s"}, "it's"},
    {"recorder_spec STEAM_0:1:234 more",
     false,
     {"recorder_spec", "STEAM_0", ":", "1", ":", "234", "more"},
     "STEAM_0:1:234 more"},
    {"recorder_spec STEAM_0:1:234 more", true, {"recorder_spec", "STEAM_0:1:234", "more"}, "STEAM_0:1:234 more"},
    {"a{b}c", false, {"a", "{", "b", "}", "c"}, "{b}c"},
    // Quotes group, are dropped, and keep break characters inside.
    {"recorder_start \"two words\"", false, {"recorder_start", "two words"}, "\"two words\""},
    {"say \"it's (here)\" x", false, {"say", "it's (here)", "x"}, "\"it's (here)\" x"},
    {"\"quoted name\" rest", false, {"quoted name", "rest"}, "rest"},
    {"echo \"\" x", true, {"echo", "", "x"}, "\"\" x"},
    {"say \"unterminated to the end", true, {"say", "unterminated to the end"}, "\"unterminated to the end"},
    // A quote inside a word is an ordinary character.
    {"a\"b c\"", true, {"a\"b", "c\""}, "c\""},
    // White space: any run separates; ArgS starts at the second argument and keeps the rest as typed.
    {"  cmd \t one   two  ", true, {"cmd", "one", "two"}, "one   two  "},
    {"single", false, {"single"}, ""},
    {"", false, {}, ""},
    {" \t ", true, {}, ""},
};

TEST(CCommandTokenize, SplitsByBreakSetQuotesAndWhiteSpace)
{
    const CharacterSet noBreaks("");
    for (const TokenizeCase& c : kCases) {
        SCOPED_TRACE(std::string(c.line) + (c.emptyBreakSet ? " [empty break set]" : " [default break set]"));
        CCommand command;
        ASSERT_TRUE(command.Tokenize(c.line, c.emptyBreakSet ? &noBreaks : nullptr));
        EXPECT_EQ(Arguments(command), c.arguments);
        EXPECT_EQ(command.ArgC(), static_cast<int>(c.arguments.size()));
        EXPECT_STREQ(command.ArgS(), c.argS);
        EXPECT_STREQ(command.GetCommandString(), c.arguments.empty() ? "" : c.line);
    }
}

TEST(CCommandTokenize, OutOfRangeArgumentsAreEmpty)
{
    CCommand command;
    ASSERT_TRUE(command.Tokenize("cmd arg"));
    EXPECT_STREQ(command.Arg(2), "");
    EXPECT_STREQ(command.Arg(-1), "");
    EXPECT_STREQ(command[1], "arg");
    EXPECT_EQ(command.ArgV()[0], command.Arg(0));

    CCommand empty;
    EXPECT_EQ(empty.ArgC(), 0);
    EXPECT_STREQ(empty.Arg(0), "");
    EXPECT_EQ(empty.ArgV(), nullptr);
}

TEST(CCommandTokenize, RetokenizingTheWholeLineKeepsNamesWhole)
{
    // What a command does with the engine's split to keep a file name with parentheses whole.
    CCommand engineSplit;
    ASSERT_TRUE(engineSplit.Tokenize("recorder_start clip (final).mp4"));
    ASSERT_EQ(engineSplit.ArgC(), 6);

    CCommand resplit;
    const CharacterSet noBreaks("");
    ASSERT_TRUE(resplit.Tokenize(engineSplit.GetCommandString(), &noBreaks));
    EXPECT_EQ(Arguments(resplit), (std::vector<std::string>{"recorder_start", "clip", "(final).mp4"}));
}

TEST(CCommandTokenize, CopiesOwnTheirArguments)
{
    auto original = std::make_unique<CCommand>();
    ASSERT_TRUE(original->Tokenize("cmd first \"second arg\""));
    const CCommand copy = *original;
    original.reset();
    EXPECT_EQ(Arguments(copy), (std::vector<std::string>{"cmd", "first", "second arg"}));
    EXPECT_STREQ(copy.ArgS(), "first \"second arg\"");
    EXPECT_STREQ(copy.GetCommandString(), "cmd first \"second arg\"");
}

TEST(CCommandTokenize, LimitsOfLengthAndArgumentCount)
{
    CCommand command;
    EXPECT_FALSE(command.Tokenize(nullptr));
    EXPECT_EQ(command.ArgC(), 0);

    const std::string longest(CCommand::MaxCommandLength(), 'x');
    EXPECT_TRUE(command.Tokenize(longest.c_str()));
    EXPECT_EQ(command.Arg(0), longest);
    EXPECT_FALSE(command.Tokenize((longest + "x").c_str()));
    EXPECT_EQ(command.ArgC(), 0);

    // The densest line: every character its own argument, more of them than the limit.
    const std::string breaks(200, '(');
    EXPECT_TRUE(command.Tokenize(breaks.c_str()));
    EXPECT_EQ(command.ArgC(), CCommand::COMMAND_MAX_ARGC);
    EXPECT_STREQ(command.Arg(CCommand::COMMAND_MAX_ARGC - 1), "(");
}

}  // namespace
