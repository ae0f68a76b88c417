#pragma once
// The jump that reaches any address: jmp qword [rip+0] followed by its 8-byte destination.
#include <cstdint>
#include <cstring>

namespace kv::patch {

constexpr int kAbsoluteJumpSize = 14;

// Writes the jump at `at` and returns the byte after it.
inline std::uint8_t* WriteAbsoluteJump(std::uint8_t* at, std::uintptr_t destination)
{
    constexpr std::uint8_t kJumpThroughNextQword[6] = {0xFF, 0x25, 0x00, 0x00, 0x00, 0x00};
    std::memcpy(at, kJumpThroughNextQword, sizeof(kJumpThroughNextQword));
    const std::uint64_t address = destination;
    std::memcpy(at + sizeof(kJumpThroughNextQword), &address, sizeof(address));
    return at + kAbsoluteJumpSize;
}

}  // namespace kv::patch
