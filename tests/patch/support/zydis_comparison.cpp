/*
 * Measures GetInstructionLength against Zydis. Check decodes one instruction with both, counts it
 * and keeps hex text for up to 20 mismatches; Add merges tallies under the same cap;
 * CompareWithZydis walks a span by Zydis's lengths. All share one decoder built on first use.
 */
#include "zydis_comparison.h"

#include <Zydis/Zydis.h>

#include <algorithm>
#include <cstdio>

#include "patch/instruction_length.h"

using namespace kv::patch;

namespace kv::test {

namespace {

constexpr std::size_t kMismatchesKept = 20;
constexpr std::size_t kMaxInstructionLength = 15;

// 64-bit mode with Zydis's default decoder modes, which decode near branches the way Intel
// processors do (66 does not shorten rel32).
const ZydisDecoder& Decoder()
{
    // A static local is initialised once, even with several threads calling.
    static const ZydisDecoder decoder = [] {
        ZydisDecoder d;
        ZydisDecoderInit(&d, ZYDIS_MACHINE_MODE_LONG_64, ZYDIS_STACK_WIDTH_64);
        return d;
    }();
    return decoder;
}

std::string Describe(const std::uint8_t* bytes, int zydisLength, int ourLength)
{
    std::string text;
    // Two hex digits, a space and the terminating zero.
    char hex[4];
    // Bytes up to the longer length are shown, so both decodings are visible: Zydis 5 and ours 7
    // prints 7 bytes.
    for (int i = 0; i < std::max(zydisLength, ourLength); ++i) {
        std::snprintf(hex, sizeof(hex), "%02X ", bytes[i]);
        text += hex;
    }
    return text + "(zydis " + std::to_string(zydisLength) + ", ours " + std::to_string(ourLength) + ")";
}

}  // namespace

int Agreement::Check(const std::uint8_t* bytes, std::size_t available)
{
    ZydisDecodedInstruction instruction;
    // Zydis sees at most 15 bytes, fewer near the end; GetInstructionLength gets only the pointer.
    const ZyanUSize length = std::min(available, kMaxInstructionLength);
    if (!ZYAN_SUCCESS(ZydisDecoderDecodeInstruction(&Decoder(), nullptr, bytes, length, &instruction))) return 0;
    const int zydisLength = instruction.length;
    const int ourLength = GetInstructionLength(bytes);
    ++decoded;
    if (ourLength == zydisLength)
        ++agreed;
    else if (mismatches.size() < kMismatchesKept)
        mismatches.push_back(Describe(bytes, zydisLength, ourLength));
    return zydisLength;
}

void Agreement::Add(const Agreement& other)
{
    decoded += other.decoded;
    agreed += other.agreed;
    for (const std::string& mismatch : other.mismatches)
        if (mismatches.size() < kMismatchesKept) mismatches.push_back(mismatch);
}

Agreement CompareWithZydis(std::span<const std::uint8_t> code)
{
    Agreement agreement;
    std::size_t at = 0;
    while (at < code.size()) {
        const int length = agreement.Check(code.data() + at, code.size() - at);
        // Stepping one byte past undecodable bytes keeps the loop moving.
        at += length != 0 ? static_cast<std::size_t>(length) : 1;
    }
    return agreement;
}

}  // namespace kv::test
