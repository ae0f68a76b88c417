#include "patch/trampoline.h"

#include "patch/absolute_jump.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace kv::patch {
namespace {

constexpr std::int64_t kMaxDisplacement = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kMinDisplacement = std::numeric_limits<std::int32_t>::min();
constexpr std::size_t kLongestBranchForm = 16;  // absolute call or jcc
// lea rsp, [rsp - 8]; mov dword [rsp], low half; mov dword [rsp + 4], high half: a 64-bit push that
// changes no register but rsp and no flag.
constexpr std::size_t kPushAddressSize = 20;

std::int64_t ReadSigned(const std::uint8_t* at, int size)
{
    if (size == 1) return static_cast<std::int8_t>(*at);
    if (size == 2) {
        std::int16_t value;
        std::memcpy(&value, at, sizeof(value));
        return value;
    }
    std::int32_t value;
    std::memcpy(&value, at, sizeof(value));
    return value;
}

bool FitsDisplacement(std::int64_t value)
{
    return value >= kMinDisplacement && value <= kMaxDisplacement;
}

std::uint8_t* WriteDisplacement(std::uint8_t* at, std::int64_t value)
{
    const auto narrow = static_cast<std::int32_t>(value);
    std::memcpy(at, &narrow, sizeof(narrow));
    return at + sizeof(narrow);
}

std::uintptr_t Destination(const TakenCode& code, const TakenInstruction& taken, const std::uint8_t* bytes)
{
    const std::uint8_t* instruction = bytes + taken.offset;
    const std::uintptr_t next = code.origin + static_cast<std::uintptr_t>(taken.offset + taken.info.length);
    const std::int64_t relative = taken.info.branch != RelativeBranch::None
        ? ReadSigned(instruction + taken.info.immOffset, taken.info.immSize)
        : ReadSigned(instruction + taken.info.dispOffset, 4);
    return next + static_cast<std::uintptr_t>(relative);
}

bool HasPrefix(const std::uint8_t* instruction, const InstructionInfo& info, std::uint8_t prefix)
{
    return std::find(instruction, instruction + info.opcodeOffset, prefix) != instruction + info.opcodeOffset;
}

// int3, nop, and the multi-byte nops compilers align functions with (0F 1F /0 behind 66 and 2E bytes).
bool IsPadding(const std::uint8_t* instruction, const InstructionInfo& info)
{
    for (int i = 0; i < info.opcodeOffset; ++i) {
        if (instruction[i] != 0x66 && instruction[i] != 0x2E) return false;
    }
    const std::uint8_t* opcode = instruction + info.opcodeOffset;
    if (opcode[0] == 0xCC) return info.opcodeOffset == 0;
    if (opcode[0] == 0x90) return true;
    return opcode[0] == 0x0F && opcode[1] == 0x1F && ((opcode[2] >> 3) & 7) == 0;
}

// The 4-bit condition of a 70-7F or 0F 80-8F jump.
std::uint8_t Condition(const std::uint8_t* instruction, const InstructionInfo& info)
{
    const std::uint8_t* opcode = instruction + info.opcodeOffset;
    return (info.branch == RelativeBranch::Jcc8 ? opcode[0] : opcode[1]) & 0x0F;
}

// Writes at `out` the branch that will run at `here`.
std::uint8_t* WriteBranch(std::uint8_t* out, std::uintptr_t here, RelativeBranch branch, std::uint8_t condition,
                          std::uintptr_t destination)
{
    const auto relativeFrom = [&](std::size_t size) { return static_cast<std::int64_t>(destination - (here + size)); };
    switch (branch) {
    case RelativeBranch::Jmp8:
    case RelativeBranch::Jmp32:
        if (FitsDisplacement(relativeFrom(5))) {
            *out = 0xE9;
            return WriteDisplacement(out + 1, relativeFrom(5));
        }
        return WriteAbsoluteJump(out, destination);
    case RelativeBranch::Call32: {
        if (FitsDisplacement(relativeFrom(5))) {
            *out = 0xE8;
            return WriteDisplacement(out + 1, relativeFrom(5));
        }
        // call [rip+2]; jmp +8; the destination. The call returns to the jump over the literal.
        constexpr std::uint8_t kCallThroughLiteral[8] = {0xFF, 0x15, 0x02, 0x00, 0x00, 0x00, 0xEB, 0x08};
        std::memcpy(out, kCallThroughLiteral, sizeof(kCallThroughLiteral));
        const std::uint64_t address = destination;
        std::memcpy(out + sizeof(kCallThroughLiteral), &address, sizeof(address));
        return out + sizeof(kCallThroughLiteral) + sizeof(address);
    }
    case RelativeBranch::Jcc8:
    case RelativeBranch::Jcc32:
        if (FitsDisplacement(relativeFrom(6))) {
            out[0] = 0x0F;
            out[1] = static_cast<std::uint8_t>(0x80 | condition);
            return WriteDisplacement(out + 2, relativeFrom(6));
        }
        // The inverse condition skips the absolute jump.
        out[0] = static_cast<std::uint8_t>(0x70 | (condition ^ 1));
        out[1] = kAbsoluteJumpSize;
        return WriteAbsoluteJump(out + 2, destination);
    case RelativeBranch::None:
    case RelativeBranch::Loop8:
        break;
    }
    return out;
}

}  // namespace

namespace {

bool IsTransactionBegin(const std::uint8_t* instruction, const InstructionInfo& info)
{
    const std::uint8_t* opcode = instruction + info.opcodeOffset;
    return opcode[0] == 0xC7 && info.opcodeOffset + 1 < info.length && opcode[1] == 0xF8;
}

// The ModRM byte of a one-byte opcode FF instruction, or -1.
int GroupFiveModRM(const std::uint8_t* instruction, const InstructionInfo& info)
{
    const std::uint8_t* opcode = instruction + info.opcodeOffset;
    if (opcode[0] != 0xFF || info.opcodeOffset + 1 >= info.length) return -1;
    return opcode[1];
}

bool IsCall(const std::uint8_t* instruction, const InstructionInfo& info)
{
    if (info.branch == RelativeBranch::Call32) return true;
    const int modrm = GroupFiveModRM(instruction, info);
    return modrm >= 0 && ((modrm >> 3 & 7) == 2 || (modrm >> 3 & 7) == 3);
}

// A call whose copy can push the target's return address and jump instead: relative, or near through a
// register or through memory not addressed from rsp (which the push moves).
bool CallCanReturnIntoTarget(const std::uint8_t* instruction, const InstructionInfo& info)
{
    if (info.branch == RelativeBranch::Call32) return true;
    const int modrm = GroupFiveModRM(instruction, info);
    if ((modrm >> 3 & 7) != 2) return false;
    if (modrm >> 6 == 3 || (modrm & 7) != 4) return true;
    const bool rexB = info.opcodeOffset > 0 && (instruction[info.opcodeOffset - 1] & 0xF1) == 0x41;
    const int base = instruction[info.opcodeOffset + 2] & 7;
    return base != 4 || rexB;
}

// Only the last taken instruction may be a call, and one whose copy returns into the target.
TakeRefusal CheckCalls(TakenCode& code, const std::uint8_t* bytes)
{
    for (int i = 0; i < code.count; ++i) {
        const TakenInstruction& taken = code.instructions[i];
        if (!IsCall(bytes + taken.offset, taken.info)) continue;
        if (i != code.count - 1 || !CallCanReturnIntoTarget(bytes + taken.offset, taken.info))
            return TakeRefusal::CallBeforeTheEnd;
        code.endsWithCall = true;
    }
    return TakeRefusal::None;
}

// One relative operand or branch of the taken code: widened, aimed inside the taken bytes, or refused.
TakeRefusal NoteRelative(TakenCode& code, TakenInstruction& taken, const std::uint8_t* bytes)
{
    const InstructionInfo& info = taken.info;
    const std::uint8_t* instruction = bytes + taken.offset;
    if (info.branch == RelativeBranch::Loop8) return TakeRefusal::LoopBranch;
    if (info.branch != RelativeBranch::None &&
        (HasPrefix(instruction, info, 0x66) || (info.immSize != 1 && info.immSize != 4))) {
        return TakeRefusal::OperandSizeBranch;
    }
    const std::uintptr_t destination = Destination(code, taken, bytes);
    const std::uintptr_t takenEnd = code.origin + static_cast<std::uintptr_t>(code.length);
    if (info.branch != RelativeBranch::None && destination >= code.origin && destination < takenEnd) {
        // A jump stays inside the copy; a call would push a return address in the trampoline, which
        // code that reads its own address (call next; pop) would take for the target's.
        if (info.branch == RelativeBranch::Call32) return TakeRefusal::BranchIntoTakenBytes;
        taken.internalTarget = static_cast<int>(destination - code.origin);
        return TakeRefusal::None;
    }
    code.hasRelative = true;
    code.hasRipOperand |= info.ripRelative;
    code.lowestReference = std::min(code.lowestReference, destination);
    code.highestReference = std::max(code.highestReference, destination);
    return TakeRefusal::None;
}

int InstructionAt(const TakenCode& code, int offset)
{
    for (int i = 0; i < code.count; ++i) {
        if (code.instructions[i].offset == offset) return i;
    }
    return -1;
}

// A branch that lands inside an instruction of the taken bytes has no counterpart in the copy.
bool InternalBranchesLandOnInstructions(const TakenCode& code)
{
    for (int i = 0; i < code.count; ++i) {
        const int destination = code.instructions[i].internalTarget;
        if (destination >= 0 && InstructionAt(code, destination) < 0) return false;
    }
    return true;
}

bool IsInternalTarget(const TakenCode& code, int offset)
{
    for (int i = 0; i < code.count; ++i) {
        if (code.instructions[i].internalTarget == offset) return true;
    }
    return false;
}

// After a return or jump, the code that follows up to the taken length must be the routine's own (a
// jump among the taken bytes lands on it) or padding: anything else may be another routine's entry,
// which the patch would overwrite. Only a flow end inside the 14 patched bytes matters.
bool OnlyOwnCodeFollowsFlowEnds(const TakenCode& code, const std::uint8_t* bytes)
{
    bool reached = true;
    for (int i = 0; i < code.count; ++i) {
        const TakenInstruction& taken = code.instructions[i];
        reached = reached || IsInternalTarget(code, taken.offset);
        if (!reached && !IsPadding(bytes + taken.offset, taken.info)) return false;
        if (taken.info.endsFlow && taken.offset + taken.info.length < kAbsoluteJumpSize) reached = false;
    }
    return true;
}

}  // namespace

TakeRefusal AnalyzeTakenCode(const std::uint8_t* bytes, int length, std::uintptr_t origin, TakenCode& code)
{
    code = TakenCode{};
    code.origin = origin;
    code.length = length;
    if (length < kAbsoluteJumpSize || length > kMaxTakenBytes) return TakeRefusal::BadLength;

    code.lowestReference = std::numeric_limits<std::uintptr_t>::max();
    for (int offset = 0; offset < length;) {
        TakenInstruction& taken = code.instructions[code.count++];
        taken.offset = offset;
        taken.info = DecodeInstruction(bytes + offset);
        const InstructionInfo& info = taken.info;
        const std::uint8_t* instruction = bytes + offset;
        offset += info.length;
        if (offset > length) return TakeRefusal::BadLength;
        if (info.branch != RelativeBranch::None || info.ripRelative) {
            const TakeRefusal refusal = NoteRelative(code, taken, bytes);
            if (refusal != TakeRefusal::None) return refusal;
        }
        if (IsTransactionBegin(instruction, info)) return TakeRefusal::RelativeTransaction;
    }
    if (!code.hasRelative) code.lowestReference = 0;
    if (!InternalBranchesLandOnInstructions(code)) return TakeRefusal::BranchIntoTakenBytes;
    if (!OnlyOwnCodeFollowsFlowEnds(code, bytes)) return TakeRefusal::EndsBeforePatchEnd;
    return CheckCalls(code, bytes);
}

bool BranchesIntoTakenBytes(const std::uint8_t* following, std::size_t size, std::uintptr_t origin, int length)
{
    constexpr std::size_t kLongestInstruction = 15;  // the decoder may read this far from each start
    const std::uintptr_t start = origin + static_cast<std::uintptr_t>(length);
    for (std::size_t offset = 0; offset + kLongestInstruction <= size;) {
        const InstructionInfo info = DecodeInstruction(following + offset);
        const std::uint8_t* instruction = following + offset;
        offset += static_cast<std::size_t>(info.length);
        // xbegin's abort address is a branch target like any other.
        if (info.branch == RelativeBranch::None && !IsTransactionBegin(instruction, info)) continue;
        const std::uintptr_t destination =
            start + offset + static_cast<std::uintptr_t>(ReadSigned(instruction + info.immOffset, info.immSize));
        if (destination > origin && destination < start) return true;
    }
    return false;
}

std::size_t TrampolineCapacity(const TakenCode& code)
{
    std::size_t size = kAbsoluteJumpSize + (code.endsWithCall ? kPushAddressSize : 0);
    for (int i = 0; i < code.count; ++i) {
        const InstructionInfo& info = code.instructions[i].info;
        size += info.branch != RelativeBranch::None ? kLongestBranchForm : static_cast<std::size_t>(info.length);
    }
    return size;
}

bool TrampolineReach(const TakenCode& code, std::uintptr_t& lowest, std::uintptr_t& highest)
{
    if (!code.hasRelative) return false;
    // Each reference is made from somewhere in [start, start + capacity); the displacement is the
    // destination minus that place.
    const auto capacity = static_cast<std::uintptr_t>(TrampolineCapacity(code));
    const auto reach = static_cast<std::uintptr_t>(kMaxDisplacement);
    const std::uintptr_t top = std::numeric_limits<std::uintptr_t>::max();
    lowest = code.highestReference > reach ? code.highestReference - reach : 0;
    highest = code.lowestReference > top - (reach + 1) ? top : code.lowestReference + (reach + 1);
    if (highest < capacity) return false;
    highest -= capacity;
    return lowest <= highest;
}

namespace {

std::uint8_t* WritePushAddress(std::uint8_t* out, std::uintptr_t address)
{
    const auto low = static_cast<std::uint32_t>(address);
    const auto high = static_cast<std::uint32_t>(address >> 32);
    const std::uint8_t code[kPushAddressSize] = {0x48, 0x8D, 0x64, 0x24, 0xF8, 0xC7, 0x04, 0x24, 0, 0,
                                                 0,    0,    0xC7, 0x44, 0x24, 0x04, 0,    0,    0, 0};
    std::memcpy(out, code, sizeof(code));
    std::memcpy(out + 8, &low, 4);
    std::memcpy(out + 16, &high, 4);
    return out + sizeof(code);
}

// Writes instruction `index` of the taken code at `out`, to run at `here`: a branch in its 32-bit or
// absolute form, aimed at `internalDestination` when it lands inside the taken bytes; anything else
// copied, with its memory operand re-based. Null when the operand cannot reach its address from there.
std::uint8_t* RelocateInstruction(std::uint8_t* out, std::uintptr_t here, const TakenCode& code, int index,
                                  const std::uint8_t* bytes, std::uintptr_t internalDestination)
{
    const TakenInstruction& taken = code.instructions[index];
    const InstructionInfo& info = taken.info;
    const std::uint8_t* instruction = bytes + taken.offset;
    const bool callIntoTarget = code.endsWithCall && index == code.count - 1;
    if (callIntoTarget) {
        out = WritePushAddress(out, code.origin + static_cast<std::uintptr_t>(code.length));
        here += kPushAddressSize;
    }
    if (info.branch != RelativeBranch::None) {
        const std::uintptr_t destination =
            taken.internalTarget >= 0 ? internalDestination : Destination(code, taken, bytes);
        const RelativeBranch branch = callIntoTarget ? RelativeBranch::Jmp32 : info.branch;
        return WriteBranch(out, here, branch, Condition(instruction, info), destination);
    }
    std::memcpy(out, instruction, static_cast<std::size_t>(info.length));
    if (callIntoTarget) {  // FF /2 (call) becomes FF /4 (jmp)
        out[info.opcodeOffset + 1] = static_cast<std::uint8_t>((out[info.opcodeOffset + 1] & ~0x38) | 0x20);
    }
    if (info.ripRelative) {
        const std::uintptr_t next = here + static_cast<std::uintptr_t>(info.length);
        const auto displacement = static_cast<std::int64_t>(Destination(code, taken, bytes) - next);
        if (!FitsDisplacement(displacement)) return nullptr;
        WriteDisplacement(out + info.dispOffset, displacement);
    }
    return out + info.length;
}

// Where each instruction goes in a trampoline at `block`. A branch's form depends on the distance from
// its own place to its destination, so the places are found in order by writing each instruction
// aside; a branch inside the copy always takes the 32-bit form, whatever its destination.
TrampolineMap LayOutTrampoline(const TakenCode& code, const std::uint8_t* bytes, std::uintptr_t block)
{
    TrampolineMap map;
    map.count = code.count;
    int place = 0;
    for (int i = 0; i < code.count; ++i) {
        map.takenOffset[i] = code.instructions[i].offset;
        map.trampolineOffset[i] = place;
        std::uint8_t aside[kPushAddressSize + kLongestBranchForm];  // longer than any instruction
        const std::uintptr_t here = block + static_cast<std::uintptr_t>(place);
        const std::uint8_t* end = RelocateInstruction(aside, here, code, i, bytes, here);
        place += end == nullptr ? code.instructions[i].info.length : static_cast<int>(end - aside);
    }
    map.jumpBackOffset = place;
    return map;
}

}  // namespace

int TrampolineMap::ToTrampoline(int offset) const
{
    for (int i = 0; i < count; ++i) {
        if (takenOffset[i] == offset) return trampolineOffset[i];
    }
    return -1;
}

int TrampolineMap::ToTarget(int offset) const
{
    for (int i = 0; i < count; ++i) {
        if (trampolineOffset[i] == offset) return takenOffset[i];
    }
    return -1;
}

std::size_t WriteTrampoline(const TakenCode& code, const std::uint8_t* bytes, std::uint8_t* block, TrampolineMap& map)
{
    const auto start = reinterpret_cast<std::uintptr_t>(block);
    map = LayOutTrampoline(code, bytes, start);
    for (int i = 0; i < code.count; ++i) {
        const std::uintptr_t here = start + static_cast<std::uintptr_t>(map.trampolineOffset[i]);
        const int internal = code.instructions[i].internalTarget;
        const std::uintptr_t internalDestination =
            internal < 0 ? 0 : start + static_cast<std::uintptr_t>(map.ToTrampoline(internal));
        if (RelocateInstruction(block + map.trampolineOffset[i], here, code, i, bytes, internalDestination) == nullptr)
            return 0;
    }
    WriteAbsoluteJump(block + map.jumpBackOffset, code.origin + static_cast<std::uintptr_t>(code.length));
    return static_cast<std::size_t>(map.jumpBackOffset + kAbsoluteJumpSize);
}

}  // namespace kv::patch
