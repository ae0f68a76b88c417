#pragma once
// The trampoline: the instructions a hook takes from its target, rebuilt to run at another address,
// followed by the absolute jump back to the first byte the hook did not take.
//
// Layout, in taken order:
//   - an instruction without instruction-relative operands: copied unchanged;
//   - an instruction with an instruction-pointer-relative memory operand: copied with its 32-bit
//     displacement re-based, so it addresses the same byte (needs the trampoline within +-2 GiB of it);
//   - a relative jmp, call or jcc (8- or 32-bit): the 32-bit form aimed at the same destination
//     (E9, E8, 0F 8x), or, when the destination is beyond 32 bits from the trampoline, an absolute form:
//     jmp = the absolute jump; call = call [rip+2], jmp +8, 8-byte destination; jcc = the inverse
//     condition's jump over an absolute jump;
//   - a relative jmp or jcc that lands on an instruction among the taken bytes: the 32-bit form aimed at
//     that instruction's copy;
//   - then the absolute jump to target + taken length (unreachable when the taken code ends in a return
//     or jump followed by padding).
// So the trampoline is the taken bytes and 14 bytes exactly when nothing is instruction-relative, and
// up to 16 bytes per relative branch otherwise. Hook::EnableOrRefuse places it within reach of every
// relative operand when memory there is free (TrampolineReach), anywhere otherwise; there, branches
// take their absolute forms, and a memory operand makes the hook refuse.
#include "patch/instruction_length.h"

#include <cstddef>
#include <cstdint>

namespace kv::patch {

// Why taken bytes cannot be moved, or None.
enum class TakeRefusal : std::uint8_t {
    None,
    BadLength,  // fewer than 14 bytes, more than the record holds, or not whole instructions
    EndsBeforePatchEnd,  // a return or jump ends the routine inside the 14 patched bytes, and what
    // follows up to the taken length is not padding (int3, nop)
    BranchIntoTakenBytes,  // a relative branch lands inside the taken bytes, which the patch replaces:
    // one in the code that follows (see BranchesIntoTakenBytes), or one among them that lands inside
    // an instruction or is a call
    LoopBranch,  // loop, loope, loopne, jrcxz: 8-bit only, no 32-bit form to widen to
    OperandSizeBranch,  // a 66-prefixed relative branch: processors disagree on its length and reach
    RelativeTransaction,  // xbegin: its abort address is relative too and has no absolute form
    CallBeforeTheEnd,  // a call that is not the last taken instruction (or a far call, or a call through
    // memory addressed from rsp): its callee would return into the trampoline, which no unwinder can
    // walk through (no unwind information describes it)
};

constexpr int kMaxTakenBytes = 32;

struct TakenInstruction {
    int offset = 0;  // from the first taken byte
    InstructionInfo info;
    int internalTarget = -1;  // a jump's destination when it lies among the taken bytes, from the first
};

struct TakenCode {
    std::uintptr_t origin = 0;  // where the bytes were taken from
    int length = 0;
    int count = 0;
    TakenInstruction instructions[kMaxTakenBytes];
    bool hasRipOperand = false;  // must be placed within reach of its operands, or not at all
    bool hasRelative = false;  // some instruction-relative operand or branch
    // The last taken instruction is a call. Its copy pushes the target's own return address (the first
    // byte not taken) and jumps to the callee, so the callee returns straight into the target and no
    // frame of the trampoline is ever on a stack.
    bool endsWithCall = false;
    std::uintptr_t lowestReference = 0;  // lowest and highest address that relative operands reach
    std::uintptr_t highestReference = 0;
};

// Decodes `length` bytes taken from `origin` (a copy of them at `bytes`) and decides whether they can
// run elsewhere.
TakeRefusal AnalyzeTakenCode(const std::uint8_t* bytes, int length, std::uintptr_t origin, TakenCode& code);

// How far past the taken bytes BranchesIntoTakenBytes looks.
constexpr std::size_t kFollowingCodeScan = 4096;

// Whether a relative branch, or xbegin's abort address, in the code that follows the taken bytes
// (`following`, `size` readable bytes from origin + length, decoded one instruction after another)
// lands after the first taken byte and before the last: it would arrive in the middle of the patch. Compilers place such
// branches in a routine's rarely run paths after its body (a wrapper's error path jumping back to its
// tail call, for one). A branch from code placed before the routine, or farther than the scan reaches,
// is not seen.
bool BranchesIntoTakenBytes(const std::uint8_t* following, std::size_t size, std::uintptr_t origin, int length);

// The most bytes WriteTrampoline may write for this code.
std::size_t TrampolineCapacity(const TakenCode& code);

// The block starts for which every relative operand of the code reaches its destination with a 32-bit
// displacement: [lowest, highest]. False when the code has none, or no start could satisfy all.
bool TrampolineReach(const TakenCode& code, std::uintptr_t& lowest, std::uintptr_t& highest);

// Where each taken instruction starts, in the target and in the trampoline (both from their first
// byte), so that a thread stopped at one can be moved to the other.
struct TrampolineMap {
    int count = 0;
    int takenOffset[kMaxTakenBytes] = {};
    int trampolineOffset[kMaxTakenBytes] = {};
    int jumpBackOffset = 0;  // the absolute jump to the first byte not taken

    // The instruction's offset in the other place, or -1 when `offset` starts no instruction.
    int ToTrampoline(int takenOffset) const;
    int ToTarget(int trampolineOffset) const;
};

// Writes the trampoline into `block` (which runs at its own address) from the taken bytes, fills `map`,
// and returns its size, or 0 when a memory operand cannot reach its address from there.
std::size_t WriteTrampoline(const TakenCode& code, const std::uint8_t* bytes, std::uint8_t* block, TrampolineMap& map);

}  // namespace kv::patch
