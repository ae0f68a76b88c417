/*
 * Checks that SplitCommands cuts console text into commands at semicolons and line feeds outside
 * double quotes. Each case pairs a text with the pieces it should give, and Split turns the
 * returned views into strings to compare them.
 */
#include "engine/console/command_splitter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> Split(std::string_view text)
{
    std::vector<std::string> pieces;
    // Each piece is a view into text; emplace_back copies it into an owned string so the result
    // compares directly with the case's expected vector.
    for (std::string_view piece : kv::host::SplitCommands(text)) pieces.emplace_back(piece);
    return pieces;
}

struct SplitCase {
    const char* text;
    std::vector<std::string> commands;
};

// gtest finds this through argument-dependent lookup and prints only the input text for a failing
// case, instead of a byte dump of the struct.
void PrintTo(const SplitCase& c, std::ostream* os)
{
    *os << testing::PrintToString(std::string(c.text));
}

class CommandSplitterTest : public testing::TestWithParam<SplitCase> {};

TEST_P(CommandSplitterTest, SplitsAtSemicolonsAndLineBreaksOutsideQuotes)
{
    EXPECT_EQ(Split(GetParam().text), GetParam().commands) << "text: " << GetParam().text;
}

// Pieces keep their leading blanks (" b"), yet ";; ;\t;" gives nothing, so pieces holding only
// blanks are dropped.
INSTANTIATE_TEST_SUITE_P(ConsoleText, CommandSplitterTest,
                         testing::Values(SplitCase{"echo a", {"echo a"}}, SplitCase{"a; b;c", {"a", " b", "c"}},
                                         SplitCase{"echo \"x;y\"; b", {"echo \"x;y\"", " b"}},
                                         // The quote closes, so the next semicolon splits again.
                                         SplitCase{"a \"q\" ; b \"r;s\"", {"a \"q\" ", " b \"r;s\""}},
                                         // A quote left open swallows the rest of the line, semicolons included.
                                         SplitCase{"echo \"a;b", {"echo \"a;b"}},
                                         // ...but not the next line.
                                         SplitCase{"echo \"a;b\nc;d", {"echo \"a;b", "c", "d"}},
                                         SplitCase{";; ;\t;", {}}, SplitCase{"", {}},
                                         SplitCase{"recorder_progress 0; cl_drawhud 0; demo_gototick 1000",
                                                   {"recorder_progress 0", " cl_drawhud 0", " demo_gototick 1000"}},
                                         SplitCase{"spec_mode 4; spec_player \"STEAM_0:1:2; x\"",
                                                   {"spec_mode 4", " spec_player \"STEAM_0:1:2; x\""}}),
                         [](const testing::TestParamInfo<SplitCase>& info) {
                             // Names use the index because the texts hold quotes, spaces and
                             // semicolons, which gtest does not accept in test names.
                             return "Case" + std::to_string(info.index);
                         });

}  // namespace
