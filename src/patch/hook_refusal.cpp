/*
 * Maps each HookRefusal to one fixed lower-case phrase without a full stop, for a caller's console
 * line. The strings are literals, so they last for the whole program and need no freeing.
 */
#include "patch/hook_refusal.h"

namespace kv::patch {

const char* DescribeRefusal(HookRefusal refusal)
{
    switch (refusal) {
    case HookRefusal::None:
        return "";
    case HookRefusal::NotBuilt:
        return "the hook was built without a target or a detour";
    case HookRefusal::TargetChanged:
        return "the target's first bytes changed since the hook was built";
    case HookRefusal::BadLength:
        return "the taken bytes do not end on a whole instruction";
    case HookRefusal::RoutineEndsInPatch:
        return "the routine ends inside the patch and other code follows";
    case HookRefusal::BranchIntoTakenBytes:
        return "a branch lands inside the patched bytes";
    case HookRefusal::LoopBranch:
        return "a loop or jrcxz instruction is among the taken bytes";
    case HookRefusal::OperandSizeBranch:
        return "a 16-bit relative branch is among the taken bytes";
    case HookRefusal::RelativeTransaction:
        return "an xbegin instruction is among the taken bytes";
    case HookRefusal::CallBeforeTheEnd:
        return "a call among the taken bytes would return into the trampoline";
    case HookRefusal::NoTrampolineMemory:
        return "no memory for the trampoline within reach of the target";
    case HookRefusal::TargetNotWritable:
        return "the target could not be made writable";
    case HookRefusal::ThreadsNotHeld:
        return "the other threads could not be held still";
    case HookRefusal::TargetNotFound:
        return "it was not found in the game";
    }
    // A value cast into the enum outside its named enumerators matches no case. It gets the empty
    // string, like None, so every path returns a valid string.
    return "";
}

}  // namespace kv::patch
