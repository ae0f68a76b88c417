// Scanning a 64 MiB image for one pattern that occurs once, 4 KiB before its end: the system's own
// patterns over real code, and patterns whose literal bytes are all common (in code, and over data
// that is mostly zero). Each case runs three searches for the same first match:
//   Scan       the scanner;
//   Memmem     glibc memmem on the pattern's longest literal run, each hit checked against the rest;
//   StdSearch  std::search with a predicate that lets wildcards match anything.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "code_corpus.h"
#include "patch/pattern_scanner.h"

using namespace kv::patch;

namespace {

constexpr std::size_t kImageSize = 64u << 20;
constexpr std::size_t kMatchFromEnd = 4096;

enum class ImageKind { Code, ZeroHeavyData };

struct Case {
    const char* name;
    const char* pattern;
    ImageKind image;
};

const Case kCases[] = {
    {"DemoStop",
     "40 53 48 83 EC 30 48 8B 01 48 8B D9 FF 50 30 84 C0 0F 84 ?? ?? ?? ?? 48 8B 0D ?? ?? ?? ?? "
     "48 89 74 24 40 0F 29 74 24 20 48 8B 01 FF 50 20 48 8D 4B 08 E8 ?? ?? ?? ??",
     ImageKind::Code},
    {"DemoLaunch",
     "48 89 5C 24 08 48 89 74 24 10 48 89 7C 24 18 41 56 48 81 EC 20 02 00 00 48 8B 01 48 8B FA 4C 8B "
     "F1 FF 50 20",
     ImageKind::Code},
    {"PaintedTime", "8B 3D ?? ?? ?? ?? 48 8D 0D ?? ?? ?? ?? FF 15 ?? ?? ?? ?? 48 8D 0D ?? ?? ?? ?? E8 ?? ?? ?? ??",
     ImageKind::Code},
    {"PaintBuffer", "48 8B 3D ?? ?? ?? ?? 48 89 B5 ?? ?? ?? ?? 48 89 9D ?? ?? ?? ?? 0F 29 B4 24 ?? ?? ?? ??",
     ImageKind::Code},
    {"SoundUpdate",
     "40 53 48 83 EC 40 80 3D ?? ?? ?? ?? ?? 48 8B D9 0F 29 74 24 ?? 0F 28 F1 74 2B 80 3D ?? ?? ?? ?? ?? 75 22",
     ImageKind::Code},
    {"Paint", "48 8B C4 88 50 10 89 48 08 53 48 81 EC ?? ?? ?? ?? 48 89 78 E0 33 FF 4C 89 68 D0 4C 89 78 C0",
     ImageKind::Code},
    {"Transfer",
     "48 89 5C 24 ?? 48 89 4C 24 ?? 55 56 57 41 54 41 55 41 56 41 57 48 8D AC 24 ?? ?? ?? ?? B8 ?? ?? ?? ?? E8 ?? ?? "
     "?? ??",
     ImageKind::Code},
    {"CreateParticle", "44 89 4C 24 20 44 89 44 24 18 53 55 56 57", ImageKind::Code},
    {"ClientInit", "40 53 48 83 EC 20 80 B9 18 01 00 00 00 48 8B D9 75 ?? C6 81 18 01 00 00 01", ImageKind::Code},
    // Every literal byte among the commonest of x86-64 code.
    {"CommonBytesInCode", "48 8B ?? ?? ?? ?? ?? 48 89", ImageKind::Code},
    // Zeros first, over data where most bytes are zero; the only other literal a common small value.
    {"ZerosInZeroHeavyData", "00 00 ?? 00 00 00 01 00 00 00 ?? 00 00 00 02 00", ImageKind::ZeroHeavyData},
};

ParsedPattern Parse(const char* text)
{
    ParsedPattern table;
    if (!ParsePattern(text, table)) std::abort();
    return table;
}

// Trying every position in turn: the result every search must give.
const std::uint8_t* FirstMatch(const std::vector<std::uint8_t>& image, const ParsedPattern& table)
{
    for (std::size_t i = 0; i + table.count <= image.size(); ++i)
        if (MatchPattern(image.data() + i, table)) return image.data() + i;
    return nullptr;
}

// Mostly zero, like a module's data: zero words, and words holding a small number or a pointer-like value.
std::vector<std::uint8_t> ZeroHeavyData()
{
    std::vector<std::uint8_t> bytes(kImageSize, 0);
    std::mt19937_64 random(11);
    for (std::size_t at = 0; at + 8 <= bytes.size(); at += 8) {
        const auto kind = random() % 10;
        if (kind < 6) continue;
        const std::uint64_t value = kind < 9 ? random() % 16 : random() & 0x00007FFFFFFFFFF0;
        std::memcpy(bytes.data() + at, &value, sizeof(value));
    }
    return bytes;
}

// Copies of the code corpus up to the image size.
std::vector<std::uint8_t> CodeImage()
{
    const std::vector<std::uint8_t>& code = kv::bench::CodeCorpus();
    std::vector<std::uint8_t> bytes(kImageSize);
    for (std::size_t at = 0; at < bytes.size(); at += code.size())
        std::copy_n(code.begin(), std::min(code.size(), bytes.size() - at), bytes.begin() + at);
    return bytes;
}

// The image of a case: every natural match broken (its first literal byte changed), then one planted
// 4 KiB before the end, with 0x90 in place of wildcards.
struct PreparedCase {
    std::vector<std::uint8_t> image;
    ParsedPattern table;
    const std::uint8_t* match;
};

const PreparedCase& Prepare(const Case& scanCase)
{
    static const Case* current = nullptr;
    static PreparedCase prepared;
    if (current == &scanCase) return prepared;
    current = &scanCase;
    prepared.image = scanCase.image == ImageKind::Code ? CodeImage() : ZeroHeavyData();
    prepared.table = Parse(scanCase.pattern);
    const ParsedPattern& table = prepared.table;
    int firstLiteral = 0;
    while (table.values[firstLiteral] < 0) ++firstLiteral;
    // Pass after pass, as a changed byte may complete a match that starts before it.
    std::size_t broken = 0;
    for (std::size_t pass = 1; pass != 0;) {
        pass = 0;
        for (std::size_t i = 0; i + table.count <= prepared.image.size(); ++i) {
            if (!MatchPattern(prepared.image.data() + i, table)) continue;
            prepared.image[i + firstLiteral] ^= 0x01;
            ++pass;
        }
        broken += pass;
    }
    std::uint8_t* match = prepared.image.data() + prepared.image.size() - kMatchFromEnd;
    for (int k = 0; k < table.count; ++k)
        match[k] = table.values[k] < 0 ? 0x90 : static_cast<std::uint8_t>(table.values[k]);
    prepared.match = FirstMatch(prepared.image, table);
    if (prepared.match != match) std::abort();
    std::fprintf(stderr, "%s: %zu natural matches broken\n", scanCase.name, broken);
    return prepared;
}

// The longest run of literal bytes in the pattern (the first of equal length).
std::string LongestLiteralRun(const ParsedPattern& table)
{
    std::string best, run;
    for (int k = 0; k <= table.count; ++k) {
        if (k < table.count && table.values[k] >= 0) {
            run.push_back(static_cast<char>(table.values[k]));
            continue;
        }
        if (run.size() > best.size()) best = run;
        run.clear();
    }
    return best;
}

void Check(benchmark::State& state, const PreparedCase& prepared, const std::uint8_t* found)
{
    if (found != prepared.match) state.SkipWithError("a search gave another first match");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(prepared.match - prepared.image.data()));
}

void Scan(benchmark::State& state, const Case* scanCase)
{
    const PreparedCase& prepared = Prepare(*scanCase);
    const std::uint8_t* found = nullptr;
    for (auto _ : state) {
        ParsedPattern table;
        ParsePattern(scanCase->pattern, table);
        found = ScanPattern(prepared.image.data(), prepared.image.size(), table);
        benchmark::DoNotOptimize(found);
    }
    Check(state, prepared, found);
}

void Memmem(benchmark::State& state, const Case* scanCase)
{
    const PreparedCase& prepared = Prepare(*scanCase);
    const ParsedPattern& table = prepared.table;
    const std::string run = LongestLiteralRun(table);
    int runAt = 0;
    while (std::memcmp(&run[0], &prepared.match[runAt], run.size()) != 0) ++runAt;
    const std::uint8_t* const begin = prepared.image.data();
    const std::uint8_t* const end = begin + prepared.image.size();
    const std::uint8_t* found = nullptr;
    for (auto _ : state) {
        found = nullptr;
        for (const std::uint8_t* at = begin + runAt; found == nullptr && at < end;) {
            const auto* hit = static_cast<const std::uint8_t*>(
                memmem(at, static_cast<std::size_t>(end - at), run.data(), run.size()));
            if (hit == nullptr) break;
            const std::uint8_t* start = hit - runAt;
            if (start + table.count <= end && MatchPattern(start, table)) found = start;
            at = hit + 1;
        }
        benchmark::DoNotOptimize(found);
    }
    Check(state, prepared, found);
}

void StdSearch(benchmark::State& state, const Case* scanCase)
{
    const PreparedCase& prepared = Prepare(*scanCase);
    const ParsedPattern& table = prepared.table;
    const std::uint8_t* found = nullptr;
    for (auto _ : state) {
        const std::uint8_t* const end = prepared.image.data() + prepared.image.size();
        found = std::search(prepared.image.data(), end, table.values, table.values + table.count,
                            [](std::uint8_t byte, std::int16_t value) { return value < 0 || value == byte; });
        if (found == end) found = nullptr;
        benchmark::DoNotOptimize(found);
    }
    Check(state, prepared, found);
}

const int kRegistered = [] {
    for (const Case& scanCase : kCases) {
        const std::string name = scanCase.name;
        benchmark::RegisterBenchmark((name + "/Scan").c_str(), Scan, &scanCase)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((name + "/Memmem").c_str(), Memmem, &scanCase)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((name + "/StdSearch").c_str(), StdSearch, &scanCase)
            ->Unit(benchmark::kMillisecond);
    }
    return 0;
}();

}  // namespace
