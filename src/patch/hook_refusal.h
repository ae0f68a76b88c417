#pragma once
// Why a detour was not put in place, or not taken out. Patching reports its failures one way: the
// function that patches returns the refusal (Hook::EnableOrRefuse, InstallHook, Hook::Disable) and
// prints nothing, since the patch library has no console; its caller, which knows what the routine is
// to the game, prints it in words (DescribeRefusal) and decides what the failure costs.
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
    TargetNotFound,  // no target to patch: the search for the routine found nothing
};

// A refusal with what it concerns, from an owner that puts several detours in place (and finds the
// globals they read) or takes them out, and leaves the printing to its caller: `routine` names the
// first that failed, in words ("the engine's paint routine"), and is null when all went as asked.
struct RoutineRefusal {
    const char* routine = nullptr;
    HookRefusal refusal = HookRefusal::None;
};

// The refusal in words, lower case and without a full stop, for a console line ("" for None).
const char* DescribeRefusal(HookRefusal refusal);

}  // namespace kv::patch
