// Length decoding throughput over real compiled code: GetInstructionLength next to Zydis decoding the
// same bytes (without operands, its cheapest full decode, and in its minimal mode).
#include <benchmark/benchmark.h>

#include <Zydis/Zydis.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "code_corpus.h"
#include "patch/instruction_length.h"

using namespace kv::patch;

namespace {

constexpr std::size_t kSpan = 8u << 20;  // the first 8 MiB of the corpus per pass

// Stops before the zero padding that CodeCorpus appends, so every decode starts in real code; a 20
// MiB corpus gives 8 MiB and a 2 MiB corpus its whole 2 MiB.
std::size_t SpanSize()
{
    return std::min(kSpan, kv::bench::CodeCorpus().size() - kv::test::CodeSection::kCodePadding);
}

void GetInstructionLengthLinear(benchmark::State& state)
{
    const std::uint8_t* code = kv::bench::CodeCorpus().data();
    const std::size_t size = SpanSize();
    std::int64_t instructions = 0;
    for (auto _ : state) {
        // GetInstructionLength gets no size, so an instruction starting near the span's end may
        // read past it into the bytes that follow; `instructions` keeps counting across all
        // iterations, as SetItemsProcessed expects a total.
        for (std::size_t at = 0; at < size; ++instructions)
            at += static_cast<std::size_t>(GetInstructionLength(code + at));
    }
    state.SetItemsProcessed(instructions);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

// Both Zydis benchmarks share this loop, and only the minimal mode differs between them.
void ZydisLinear(benchmark::State& state, bool minimal)
{
    ZydisDecoder decoder;
    ZydisDecoderInit(&decoder, ZYDIS_MACHINE_MODE_LONG_64, ZYDIS_STACK_WIDTH_64);
    ZydisDecoderEnableMode(&decoder, ZYDIS_DECODER_MODE_MINIMAL, minimal);
    const std::uint8_t* code = kv::bench::CodeCorpus().data();
    const std::size_t size = SpanSize();
    std::int64_t instructions = 0;
    ZydisDecodedInstruction instruction;
    for (auto _ : state) {
        for (std::size_t at = 0; at < size; ++instructions) {
            // A null context decodes without operands, and `size - at` bounds what Zydis may read;
            // a byte it cannot decode is skipped alone and still counts as one instruction.
            const bool ok =
                ZYAN_SUCCESS(ZydisDecoderDecodeInstruction(&decoder, nullptr, code + at, size - at, &instruction));
            at += ok ? instruction.length : 1;
        }
    }
    state.SetItemsProcessed(instructions);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

void ZydisDecodeLinear(benchmark::State& state)
{
    ZydisLinear(state, false);
}

void ZydisMinimalLinear(benchmark::State& state)
{
    ZydisLinear(state, true);
}

BENCHMARK(GetInstructionLengthLinear)->Unit(benchmark::kMillisecond);
BENCHMARK(ZydisDecodeLinear)->Unit(benchmark::kMillisecond);
BENCHMARK(ZydisMinimalLinear)->Unit(benchmark::kMillisecond);

}  // namespace
