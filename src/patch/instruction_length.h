#pragma once
#include <cstdint>

namespace kv::patch {

// What a relocating trampoline must know about one x86-64 instruction (64-bit mode).
enum class RelativeBranch : std::uint8_t {
    None,
    Jmp8,  // EB rel8
    Jcc8,  // 70-7F rel8
    Loop8,  // E0-E3: loopne/loope/loop/jrcxz rel8, which have no 32-bit form
    Jmp32,  // E9 rel32
    Call32,  // E8 rel32
    Jcc32,  // 0F 80-8F rel32
};

struct InstructionInfo {
    int length = 0;  // bytes, always >= 1
    int opcodeOffset = 0;  // index of the first opcode byte (after legacy prefixes, REX, VEX/EVEX/XOP)
    int dispOffset = -1;  // index of the ModRM displacement, -1 when none
    int dispSize = 0;  // 0, 1, 2 or 4
    int immOffset = -1;  // index of the immediate (or relative branch displacement), -1 when none
    int immSize = 0;
    bool ripRelative = false;  // memory operand = next instruction + disp32 (dispOffset, dispSize 4)
    RelativeBranch branch = RelativeBranch::None;  // displacement at immOffset, immSize bytes
    bool endsFlow = false;  // ret, jmp (any form), int3, ud0/1/2, hlt, and encodings that fault in
        // 64-bit mode: execution does not fall through
};

// Decodes the instruction at `code`, reading no byte beyond it; never fails (length >= 1).
InstructionInfo DecodeInstruction(const std::uint8_t* code);

// The length in bytes of the instruction at `address`, as the processor decodes it.
int GetInstructionLength(const void* address);

}  // namespace kv::patch
