#pragma once
// A detour: the first bytes of a routine (the target) replaced by a jump to another (the detour), with
// a trampoline through which the target's own code still runs.
#include "patch/executable_memory.h"
#include "patch/hook_refusal.h"
#include "patch/trampoline.h"

#include <cstddef>
#include <cstdint>

namespace kv::patch {

// A plain record that its owner holds by value. All-zero bytes are a valid hook that was never
// enabled, so a zero-filled static owner may disable hooks it never built.
struct Hook {
    std::int32_t enabled;  // 1 while the patch is in place
    std::int32_t length;  // bytes taken from the target: whole instructions, at least 14
    std::uint8_t savedBytes[32];  // the target's first `length` bytes as they were when built
    void* target;
    void* detour;
    void* trampoline;  // null until the first EnableOrRefuse; kept after Disable, the trampoline retired

    Hook() = default;
    // Measures whole instructions from `target` until 14 bytes or more are covered and saves them.
    // A null target is measured as nothing (length 0), which EnableOrRefuse refuses.
    Hook(void* target, void* detour);

    // Builds the trampoline (or takes up the one a previous Disable retired, when built from the same
    // bytes) and puts the patch in place: None when the patch is in place (also when it already was);
    // otherwise why it was refused, for a caller to report, the target then being left as it was. The
    // jump is written with every other thread of the process held still, and a thread held on one of the
    // taken instructions goes on at its copy in the trampoline. Taken bytes may hold a call only as their
    // last instruction, whose callee returns past them into the target's own code, so no thread is
    // ever inside a call made from the trampoline, and a thread inside one made from the target
    // returns to bytes the patch leaves alone.
    // Patching is serialised process-wide: EnableOrRefuse and Disable may run on any thread.
    HookRefusal EnableOrRefuse();
    // Restores the saved bytes, threads held and moved back out of the trampoline, and retires the
    // trampoline (never released: see trampoline_store.cpp): None when the target holds its own bytes
    // (also when it already did); TargetNotWritable when the protection change failed, the patch then
    // staying in place and the hook enabled, for a caller to report (a later Disable may still succeed),
    // and the module holding the detour pinned, since the target still jumps into it.
    HookRefusal Disable();
    void* GetTrampoline() const { return trampoline; }
};

// What EnableOrRefuse would decide from the code alone (the record, the target's bytes now, the taken
// code and the code that follows), with the taken code decoded into `taken`. Patches nothing.
HookRefusal CheckHook(const Hook& hook, TakenCode& taken);

}  // namespace kv::patch
