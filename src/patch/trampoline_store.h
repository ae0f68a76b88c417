#pragma once
// Every trampoline the hooks of the process have built. A trampoline outlives the patch that led to it:
// Disable retires it, and a later EnableOrRefuse of the same code at the same place takes it up again.
#include "patch/trampoline.h"

#include <cstdint>

namespace kv::patch {

struct StoredTrampoline {
    std::uintptr_t origin = 0;  // the target
    int length = 0;
    std::uint8_t bytes[kMaxTakenBytes] = {};  // the taken bytes it was built from
    std::uint8_t* block = nullptr;
    TrampolineMap map;
};

// A trampoline for the taken code (a copy of its bytes at `bytes`): a retired one built from the same
// bytes for the same target, or a new one. Null when no memory could be had, or none within reach of a
// memory operand. Takes a lock and may allocate: never while threads are held. What it returns stays
// valid, unchanged, for the life of the process.
const StoredTrampoline* AcquireTrampoline(const TakenCode& code, const std::uint8_t* bytes);

// The trampoline that starts at `block`, or null.
const StoredTrampoline* FindTrampoline(const void* block);

// No patch leads to the trampoline any more; a later AcquireTrampoline may take it up again.
void RetireTrampoline(const StoredTrampoline* trampoline);

}  // namespace kv::patch
