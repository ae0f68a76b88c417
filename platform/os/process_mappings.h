#pragma once
// The process's own view of its address space, as the kernel lists it in /proc/self/maps.
#include <cstdint>
#include <vector>

namespace kv::os {

struct MappedRange {
    std::uintptr_t start = 0;  // first byte
    std::uintptr_t end = 0;  // one past the last byte
    bool readable = false;
    bool writable = false;
    bool executable = false;
    bool shared = false;  // MAP_SHARED rather than private copy-on-write
    bool fileBacked = false;  // maps a file (inode != 0), as loaded images do
};

// A snapshot in increasing address order. Another thread that maps or unmaps meanwhile may or may not
// be seen; callers treat the result as advice and let the system call that follows have the last word.
std::vector<MappedRange> ReadProcessMappings();

// The range holding `address`, or null.
const MappedRange* FindMapping(const std::vector<MappedRange>& mappings, std::uintptr_t address);

}  // namespace kv::os
