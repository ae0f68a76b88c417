#pragma once
// Whole-string regular-expression matching with std::regex (ECMAScript), the same on every platform:
// gtest's MatchesRegex uses POSIX extended expressions on Linux and its own small dialect on Windows,
// where bracket expressions and escaped brackets are syntax errors.
#include <gmock/gmock.h>

#include <regex>
#include <string>

namespace kv::test {

MATCHER_P(FullyMatches, pattern, "matches the regular expression " + testing::PrintToString(std::string(pattern)))
{
    return std::regex_match(std::string(arg), std::regex(pattern));
}

}  // namespace kv::test
