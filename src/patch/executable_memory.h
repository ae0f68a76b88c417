#pragma once
// Memory for trampolines and the page protection of patched code.
#include <cstddef>
#include <cstdint>

namespace kv::patch {

// Stands for PAGE_EXECUTE_READWRITE in SetProtection's protection argument.
constexpr std::uint64_t kProtectionExecuteReadWrite = 0xFFFFFFFFFFFE;

// A block of `size` bytes, readable, writable and executable, anywhere in the address space; null when
// none could be had.
void* AllocExecutable(std::size_t size);

// Releases a block from AllocExecutable or AllocExecutableWithin.
void FreeExecutable(void* block);

// Changes the protection of the pages holding [address, address + size) and returns their previous
// protection (that of the first page). kProtectionExecuteReadWrite means PAGE_EXECUTE_READWRITE; any
// other value is a PAGE_* constant. Returns 0, which is no protection value, when the change failed.
std::uint32_t SetProtection(void* address, std::size_t size, std::uint64_t protection);

// Like AllocExecutable, but the block starts at an address in [lowestStart, highestStart]; the free
// space nearest to `nearby` is tried first, below it before above it. Null when no such block exists.
void* AllocExecutableWithin(std::uintptr_t lowestStart, std::uintptr_t highestStart, std::size_t size,
                            std::uintptr_t nearby);

}  // namespace kv::patch
