/*
 * DescribeRefusal switches over the HookRefusal values and returns a string literal for each, so
 * the pointer stays valid for the whole program and is never freed.
 */
#pragma once
// The reasons a hook was refused, in words, for test output.
#include "patch/hook_refusal.h"

namespace kv::test {

inline const char* DescribeRefusal(kv::patch::HookRefusal refusal)
{
    // The switch has no default, so compilers that warn about unhandled enumerators point at any
    // HookRefusal value added without a sentence here.
    switch (refusal) {
    case kv::patch::HookRefusal::None:
        // None means nothing was refused, so there is no reason to state.
        return "";
    case kv::patch::HookRefusal::NotBuilt:
        return "the hook was built without a target or a detour";
    case kv::patch::HookRefusal::TargetChanged:
        return "the target's first bytes changed since the hook was built";
    case kv::patch::HookRefusal::BadLength:
        return "the taken bytes do not end on a whole instruction";
    case kv::patch::HookRefusal::RoutineEndsInPatch:
        return "the routine ends inside the patch and other code follows";
    case kv::patch::HookRefusal::BranchIntoTakenBytes:
        return "a branch lands inside the patched bytes";
    case kv::patch::HookRefusal::LoopBranch:
        return "a loop or jrcxz instruction is among the taken bytes";
    case kv::patch::HookRefusal::OperandSizeBranch:
        return "a 16-bit relative branch is among the taken bytes";
    case kv::patch::HookRefusal::RelativeTransaction:
        return "an xbegin instruction is among the taken bytes";
    case kv::patch::HookRefusal::CallBeforeTheEnd:
        return "a call among the taken bytes would return into the trampoline";
    case kv::patch::HookRefusal::NoTrampolineMemory:
        return "no memory for the trampoline within reach of the target";
    case kv::patch::HookRefusal::TargetNotWritable:
        return "the target could not be made writable";
    case kv::patch::HookRefusal::ThreadsNotHeld:
        return "the other threads could not be held still";
    }
    // A value outside the listed enumerators, such as one cast from an integer, falls out of the
    // switch and also gets an empty string.
    return "";
}

}  // namespace kv::test
