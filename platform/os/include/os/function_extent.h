#pragma once
// Where a compiled function's code begins and ends, from the unwind information every x86-64 function
// that calls another carries (Linux: its .eh_frame entry; Windows: its .pdata entry).
#include <cstdint>

namespace kv::os {

struct CodeExtent {
    std::uintptr_t begin = 0;
    std::uintptr_t end = 0;  // one past the last byte

    bool Holds(std::uintptr_t address) const { return address >= begin && address < end; }
};

// The extent of the function whose code holds `code`; false (extent empty) when no unwind information
// covers it. Takes the loader's locks: never while threads are held.
bool FunctionExtent(const void* code, CodeExtent& extent);

}  // namespace kv::os
