#pragma once
// Why Hook::Enable left a target as it was: Enable's result stays 1 or 0, and Hook::EnableOrRefuse
// returns the reason to its caller.
#include <cstdint>

namespace kv::patch {

enum class HookRefusal : std::uint8_t {
    None,
    NotBuilt,  // null target or detour, or a measure the record cannot hold
    TargetChanged,  // the target's bytes no longer match the ones saved when the record was built
    BadLength,  // the measure does not end on a whole instruction
    RoutineEndsInPatch,  // a return or jump ends the routine inside the patch and code follows it
    BranchIntoTakenBytes,  // a branch would land in the middle of the patch
    LoopBranch,  // loop or jrcxz among the taken bytes
    OperandSizeBranch,  // a 16-bit relative branch among the taken bytes
    RelativeTransaction,  // xbegin among the taken bytes
    CallBeforeTheEnd,  // a call among the taken bytes would return into the trampoline
    NoTrampolineMemory,  // none to be had, or none within reach of a memory operand
    TargetNotWritable,  // the protection change failed
    ThreadsNotHeld,  // the other threads could not be held still while the patch was written
};

}  // namespace kv::patch
