#pragma once
// Measures GetInstructionLength against Zydis, the reference decoder.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kv::test {

struct Agreement {
    std::uint64_t decoded = 0;  // instructions Zydis decoded
    std::uint64_t agreed = 0;  // ... to which GetInstructionLength gave the same length
    std::vector<std::string> mismatches;  // the first few, as hex bytes with both lengths

    // Decodes the instruction at `bytes` with Zydis, allowed to look at `available` bytes (at most 15
    // are used), and when Zydis decodes it, counts whether GetInstructionLength agrees. Returns Zydis's
    // length, or 0 when it decodes nothing. 15 bytes must be readable at `bytes`.
    int Check(const std::uint8_t* bytes, std::size_t available);
    void Add(const Agreement& other);
};

// Walks `code` the way a linear disassembler does: from each instruction Zydis decodes to the next,
// one byte on where it decodes nothing. At least 15 readable bytes must follow `code`.
Agreement CompareWithZydis(std::span<const std::uint8_t> code);

}  // namespace kv::test
