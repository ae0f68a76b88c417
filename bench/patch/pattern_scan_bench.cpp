// Scanning a 64 MiB image of real code for the longest pattern the system uses, planted near its end,
// next to memmem for the pattern's first literal run (the fastest a search for it alone could be).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "code_corpus.h"
#include "patch/pattern_scanner.h"

namespace {

constexpr const char* kLongestPattern =
    "40 53 48 83 EC 30 48 8B 01 48 8B D9 FF 50 30 84 C0 0F 84 ?? ?? ?? ?? 48 8B 0D ?? ?? ?? ?? "
    "48 89 74 24 40 0F 29 74 24 20 48 8B 01 FF 50 20 48 8D 4B 08 E8 ?? ?? ?? ??";
constexpr std::uint8_t kFirstLiteralRun[] = {0x40, 0x53, 0x48, 0x83, 0xEC, 0x30, 0x48, 0x8B, 0x01, 0x48,
                                             0x8B, 0xD9, 0xFF, 0x50, 0x30, 0x84, 0xC0, 0x0F, 0x84};
constexpr std::size_t kImageSize = 64u << 20;

// Copies of the code corpus up to 64 MiB, with one match of the pattern 4 KiB before the end.
const std::vector<std::uint8_t>& Image()
{
    static const std::vector<std::uint8_t> image = [] {
        const std::vector<std::uint8_t>& code = kv::bench::CodeCorpus();
        std::vector<std::uint8_t> bytes(kImageSize);
        for (std::size_t at = 0; at < bytes.size(); at += code.size())
            std::copy_n(code.begin(), std::min(code.size(), bytes.size() - at), bytes.begin() + at);
        ParsedPattern table;
        ParsePattern(kLongestPattern, table);
        std::uint8_t* match = bytes.data() + bytes.size() - 4096;
        for (int k = 0; k < table.count; ++k)
            match[k] = table.values[k] < 0 ? 0x90 : static_cast<std::uint8_t>(table.values[k]);
        return bytes;
    }();
    return image;
}

void ScanPattern64MiB(benchmark::State& state)
{
    const std::vector<std::uint8_t>& image = Image();
    for (auto _ : state) {
        ParsedPattern table;
        ParsePattern(kLongestPattern, table);
        benchmark::DoNotOptimize(ScanPattern(image.data(), image.size(), table));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * image.size()));
}

// The forward scan that tries every position in turn, for scale.
void PlainForwardScan64MiB(benchmark::State& state)
{
    const std::vector<std::uint8_t>& image = Image();
    for (auto _ : state) {
        ParsedPattern table;
        ParsePattern(kLongestPattern, table);
        const std::uint8_t* found = nullptr;
        for (std::size_t i = 0; i + table.count <= image.size() && found == nullptr; ++i)
            if (MatchPattern(image.data() + i, table)) found = image.data() + i;
        benchmark::DoNotOptimize(found);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * image.size()));
}

void MemmemFirstLiteralRun64MiB(benchmark::State& state)
{
    const std::vector<std::uint8_t>& image = Image();
    for (auto _ : state)
        benchmark::DoNotOptimize(memmem(image.data(), image.size(), kFirstLiteralRun, sizeof(kFirstLiteralRun)));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * image.size()));
}

BENCHMARK(ScanPattern64MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainForwardScan64MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(MemmemFirstLiteralRun64MiB)->Unit(benchmark::kMillisecond);

}  // namespace
