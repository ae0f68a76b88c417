#include "patch/pattern_scanner.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "guarded_buffer.h"

using namespace kv::patch;

namespace {

using Bytes = std::vector<std::uint8_t>;
using Values = std::vector<std::int16_t>;

ParsedPattern Parse(const char* text)
{
    ParsedPattern table;
    EXPECT_TRUE(ParsePattern(text, table)) << text;
    return table;
}

Values ValuesOf(const ParsedPattern& table)
{
    return Values(table.values, table.values + table.count);
}

// Parses `text` placed so that its terminating zero is the last readable byte.
bool ParseGuarded(const std::string& text, ParsedPattern& table)
{
    kv::test::GuardedBuffer buffer({reinterpret_cast<const std::uint8_t*>(text.c_str()), text.size() + 1});
    return ParsePattern(reinterpret_cast<const char*>(buffer.data()), table);
}

TEST(ParsePattern, ReadsBytesAndWildcards)
{
    const struct {
        const char* text;
        Values values;
    } cases[] = {
        {"40 53 48 83 EC 20", {0x40, 0x53, 0x48, 0x83, 0xEC, 0x20}},
        {"4c 4C", {0x4C, 0x4C}},
        {"75 ?? C6", {0x75, -1, 0xC6}},
        {"  00   FF\t?? ", {0x00, 0xFF, -1}},
        {"", {}},
        {"   ", {}},
    };
    for (const auto& c : cases) {
        ParsedPattern table;
        ASSERT_TRUE(ParseGuarded(c.text, table)) << '"' << c.text << '"';
        EXPECT_EQ(ValuesOf(table), c.values) << '"' << c.text << '"';
    }
}

// A broken token refuses the whole text; the text ends right before an inaccessible page, so a
// parser that stepped past the terminating zero would fault.
TEST(ParsePattern, RefusesBrokenTokensWithoutReadingPastTheEnd)
{
    for (const char* text :
         {"4", "48 8", "48 ?", "?", "488B", "48 8B0", "48??", "??48", "???", "4?", "?4", "G0 48", "48 0G"}) {
        ParsedPattern table;
        EXPECT_FALSE(ParseGuarded(text, table)) << '"' << text << '"';
        EXPECT_EQ(table.count, 0) << '"' << text << '"';
    }
}

TEST(ParsePattern, AcceptsAFullTableAndRefusesOneTokenMore)
{
    std::string text;
    for (int k = 0; k < ParsedPattern::kCapacity; ++k) text += "A5 ";
    ParsedPattern table;
    ASSERT_TRUE(ParseGuarded(text, table));
    EXPECT_EQ(table.count, ParsedPattern::kCapacity);
    EXPECT_FALSE(ParseGuarded(text + "??", table));
    EXPECT_EQ(table.count, 0);
}

TEST(IsHexDigit, AcceptsDigitsAndBothCasesOfAToF)
{
    for (char c : std::string("0123456789abcdefABCDEF")) EXPECT_TRUE(IsHexDigit(c)) << c;
    for (char c : std::string("/:@G`g ?x\0", 10)) EXPECT_FALSE(IsHexDigit(c)) << int(c);
}

TEST(MatchPattern, WildcardsMatchAnyByteAndOutOfRangeValuesNone)
{
    const Bytes bytes = {0x00, 0xFF, 0x7F};
    EXPECT_TRUE(MatchPattern(bytes.data(), Parse("?? ?? 7F")));
    EXPECT_TRUE(MatchPattern(bytes.data() + 1, Parse("??")));
    EXPECT_TRUE(MatchPattern(bytes.data(), Parse("")));
    EXPECT_FALSE(MatchPattern(bytes.data(), Parse("00 FF 7E")));

    ParsedPattern outOfRange = Parse("00");
    outOfRange.values[0] = 0x100;  // the low byte would match
    EXPECT_FALSE(MatchPattern(bytes.data(), outOfRange));
}

TEST(ScanPattern, ReturnsTheLowerOfTwoMatches)
{
    const Bytes image = {0x90, 0x48, 0x8B, 0x05, 0x11, 0x48, 0x8B, 0x05, 0x22, 0x90};
    EXPECT_EQ(ScanPattern(image.data(), image.size(), Parse("48 8B 05 ??")), image.data() + 1);
}

TEST(ScanPattern, FindsAMatchEndingAtTheLastByteWithoutReadingFurther)
{
    Bytes bytes(4096 + 100, 0xCC);
    const Bytes tail = {0x48, 0x8B, 0x05, 0x11};
    std::copy(tail.begin(), tail.end(), bytes.end() - tail.size());
    bytes[50] = 0x48;  // a near miss earlier on
    kv::test::GuardedBuffer image(bytes);
    EXPECT_EQ(ScanPattern(image.data(), image.size(), Parse("48 8B ?? 11")), image.data() + image.size() - 4);
    // A pattern that would run one byte past the image is not tried there.
    EXPECT_EQ(ScanPattern(image.data(), image.size(), Parse("48 8B ?? 11 ??")), nullptr);
    EXPECT_EQ(ScanPattern(image.data(), image.size(), Parse("05 11 ??")), nullptr);
}

TEST(ScanPattern, EdgesOfTheImage)
{
    const Bytes image = {0x01, 0x02, 0x03};
    EXPECT_EQ(ScanPattern(image.data(), image.size(), Parse("")), image.data());
    EXPECT_EQ(ScanPattern(image.data(), image.size(), Parse("?? ??")), image.data());
    EXPECT_EQ(ScanPattern(image.data(), image.size(), Parse("?? 03")), image.data() + 1);
    EXPECT_EQ(ScanPattern(image.data(), image.size(), Parse("01 02 03 ??")), nullptr);  // longer than the image
    EXPECT_EQ(ScanPattern(image.data(), 0, Parse("")), image.data());
    EXPECT_EQ(ScanPattern(image.data(), 0, Parse("01")), nullptr);
}

// The scan skips ahead to candidates; it must still return exactly what trying every position does.
TEST(ScanPattern, AgreesWithAPlainForwardScan)
{
    std::mt19937 random(7);
    for (int round = 0; round < 2000; ++round) {
        Bytes image(1 + random() % 600);
        for (auto& byte : image) byte = static_cast<std::uint8_t>(random() % 4);  // few values: many near misses
        ParsedPattern table{};
        table.count = static_cast<std::int16_t>(random() % 40);
        for (int k = 0; k < table.count; ++k)
            table.values[k] = random() % 3 == 0 ? -1 : static_cast<std::int16_t>(random() % 4);

        const std::uint8_t* expected = nullptr;
        for (std::size_t i = 0; i + table.count <= image.size() && expected == nullptr; ++i)
            if (MatchPattern(image.data() + i, table)) expected = image.data() + i;
        ASSERT_EQ(ScanPattern(image.data(), image.size(), table), expected) << "round " << round;
    }
}

// Naive reference: every position in turn.
const std::uint8_t* FirstMatchByEveryPosition(const Bytes& image, const ParsedPattern& table)
{
    for (std::size_t i = 0; i + table.count <= image.size(); ++i)
        if (MatchPattern(image.data() + i, table)) return image.data() + i;
    return nullptr;
}

// The system's own patterns and ones made of the commonest bytes, over code-like and zero-heavy bytes
// holding near misses (a copy with one literal byte wrong, for every literal byte), then real matches.
// The scan looks for its rarest bytes first; whatever it picks, the first match must be the same.
TEST(ScanPattern, FirstMatchOfEachPatternAgreesWithEveryPositionTried)
{
    const char* const patterns[] = {
        "40 53 48 83 EC 30 48 8B 01 48 8B D9 FF 50 30 84 C0 0F 84 ?? ?? ?? ?? 48 8B 0D ?? ?? ?? ??",
        "8B 3D ?? ?? ?? ?? 48 8D 0D ?? ?? ?? ?? FF 15 ?? ?? ?? ?? 48 8D 0D ?? ?? ?? ?? E8 ?? ?? ?? ??",
        "48 89 5C 24 ?? 48 89 4C 24 ?? 55 56 57 41 54 41 55 41 56 41 57 48 8D AC 24",
        "44 89 4C 24 20 44 89 44 24 18 53 55 56 57",
        "40 53 48 83 EC 20 80 B9 18 01 00 00 00 48 8B D9 75 ?? C6 81 18 01 00 00 01",
        "48 8B ?? ?? ?? ?? ?? 48 89",
        "00 00 ?? 00 00 00 01 00 00 00 ?? 00 00 00 02 00",
        "?? ?? 00 00",
        "FF ?? ?? ?? FF",
        "?? 9B ??",
        "48 48 48 48",
    };
    std::mt19937 random(3);
    const Bytes commonBytes = {0x00, 0x48, 0x8B, 0x01, 0xFF, 0x89, 0x24, 0x74, 0x02};
    for (const char* text : patterns) {
        const ParsedPattern table = Parse(text);
        for (bool zeroHeavy : {false, true}) {
            Bytes image(64 * 1024);
            for (auto& byte : image)
                byte = zeroHeavy ? (random() % 4 == 0 ? static_cast<std::uint8_t>(random() % 3) : 0)
                                 : commonBytes[random() % commonBytes.size()];
            std::size_t at = 1000 + random() % 64;
            const auto plant = [&](int wrongAt) {
                for (int k = 0; k < table.count; ++k) {
                    std::uint8_t byte = table.values[k] < 0 ? static_cast<std::uint8_t>(random()) : table.values[k];
                    if (k == wrongAt) byte ^= 0x80;
                    image[at + k] = byte;
                }
                at += table.count + random() % 97;
            };
            for (int k = 0; k < table.count; ++k)
                if (table.values[k] >= 0) plant(k);
            plant(-1);
            plant(-1);
            const std::uint8_t* expected = FirstMatchByEveryPosition(image, table);
            ASSERT_NE(expected, nullptr);
            EXPECT_EQ(ScanPattern(image.data(), image.size(), table), expected)
                << text << (zeroHeavy ? " in zeros" : "");
            // The same image cut so that the match is the last thing in it, and one byte shorter.
            const auto end = static_cast<std::size_t>(expected - image.data()) + table.count;
            EXPECT_EQ(ScanPattern(image.data(), end, table), expected) << text;
            const Bytes shorter(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(end - 1));
            EXPECT_EQ(ScanPattern(shorter.data(), shorter.size(), table), FirstMatchByEveryPosition(shorter, table))
                << text;
        }
    }
}

}  // namespace
