#include "patch/code_writer.h"

#include "os/windows_api.h"

#include <cstring>

namespace kv::patch {
namespace {

void StoreTwoBytes(std::uint8_t* at, const std::uint8_t* two)
{
    std::uint16_t value;
    std::memcpy(&value, two, sizeof(value));
    // One 16-bit store, whatever the optimiser would make of a copy; the clobber keeps the byte copies
    // before and after it on their side.
    __asm__ volatile("movw %w1, (%0)" : : "r"(at), "r"(value) : "memory");
}

void SerializeAllThreads(const std::uint8_t* code, std::size_t size)
{
    FlushInstructionCache(GetCurrentProcess(), code, size);
}

}  // namespace

void ReplaceCode(std::uint8_t* code, const std::uint8_t* bytes, std::size_t size)
{
    constexpr std::uint8_t kJumpToSelf[2] = {0xEB, 0xFE};
    StoreTwoBytes(code, kJumpToSelf);
    SerializeAllThreads(code, size);
    std::memcpy(code + 2, bytes + 2, size - 2);
    SerializeAllThreads(code, size);
    StoreTwoBytes(code, bytes);
    SerializeAllThreads(code, size);
}

}  // namespace kv::patch
