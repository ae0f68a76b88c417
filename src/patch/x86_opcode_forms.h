#pragma once
// The shape of every x86-64 opcode as a length decoder sees it: whether a ModRM part follows, how
// long the immediate is, and what the instruction does to the flow of execution. Built at compile
// time from the opcode maps as 64-bit mode decodes them.
#include <array>
#include <cstdint>

#include "patch/instruction_length.h"

namespace kv::x86 {

using kv::patch::RelativeBranch;

// How the bytes after the ModRM part are sized; the operand-dependent kinds resolve against the
// prefixes in DecodeInstruction.
enum class Immediate : std::uint8_t {
    None,
    Byte,  // ib / rel8
    Word,  // iw (ret imm16)
    WordByte,  // enter: iw then ib
    Dword,  // 4 bytes whatever the prefixes: near rel32 (64-bit mode ignores 66), XOP map 0A
    Operand,  // iz: 2 bytes under 66, else 4 (REX.W keeps 4)
    Full,  // iv of B8+r: 8 under REX.W, else 2 under 66, else 4
    Address,  // moffs of A0-A3: 8 bytes, 4 under 67; the operand size plays no part
    Far,  // ptr16:32 of 9A/EA (invalid in 64-bit mode): 4 under 66, else 6
    TestByte,  // F6: ib for /0 and /1 (test) only
    TestOperand,  // F7: iz for /0 and /1 (test) only
    ExtrqInsertq,  // 0F 78: two ib under 66 (extrq) or F2 (insertq), none bare (vmread)
};

enum class Flow : std::uint8_t {
    Continues,
    Ends,  // ret, jmp, int3, ud0/1/2, hlt, iret
    EndsIfJumpGroup,  // FF: /4 and /5 are indirect jumps
    Invalid,  // raises #UD in 64-bit mode, so execution never falls through either
};

struct OpcodeForm {
    bool modrm = false;
    bool registerForm = false;  // mov to/from CR/DR: ModRM.mod is ignored and read as 3
    Immediate imm = Immediate::None;
    RelativeBranch branch = RelativeBranch::None;
    Flow flow = Flow::Continues;
};

using OpcodeMap = std::array<OpcodeForm, 256>;

namespace detail {

constexpr void Set(OpcodeMap& map, int first, int last, OpcodeForm form)
{
    for (int op = first; op <= last; ++op) map[op] = form;
}

constexpr OpcodeForm kModRM{.modrm = true};

}  // namespace detail

// The one-byte map. The legacy prefixes and REX are consumed before this table is consulted, so
// meeting one here means the prefix run filled the 15-byte limit: the instruction is too long.
inline constexpr OpcodeMap kPrimaryMap = [] {
    using namespace detail;
    OpcodeMap map{};
    // The eight ALU rows: /r forms in columns 0-3, AL,ib in column 4, eAX,iz in column 5.
    for (int base = 0x00; base < 0x40; base += 8) {
        Set(map, base, base + 3, kModRM);
        map[base + 4] = {.imm = Immediate::Byte};
        map[base + 5] = {.imm = Immediate::Operand};
    }
    for (int op : {0x06, 0x07, 0x0E, 0x16, 0x17, 0x1E, 0x1F, 0x27, 0x2F, 0x37, 0x3F, 0x60, 0x61, 0xCE, 0xD6})
        map[op] = {.flow = Flow::Invalid};
    for (int op : {0x26, 0x2E, 0x36, 0x3E, 0x64, 0x65, 0x66, 0x67, 0xF0, 0xF2, 0xF3}) map[op] = {.flow = Flow::Invalid};
    Set(map, 0x40, 0x4F, {.flow = Flow::Invalid});
    map[0x63] = kModRM;
    map[0x68] = {.imm = Immediate::Operand};
    map[0x69] = {.modrm = true, .imm = Immediate::Operand};
    map[0x6A] = {.imm = Immediate::Byte};
    map[0x6B] = {.modrm = true, .imm = Immediate::Byte};
    Set(map, 0x70, 0x7F, {.imm = Immediate::Byte, .branch = RelativeBranch::Jcc8});
    map[0x80] = {.modrm = true, .imm = Immediate::Byte};
    map[0x81] = {.modrm = true, .imm = Immediate::Operand};
    map[0x82] = {.modrm = true, .imm = Immediate::Byte, .flow = Flow::Invalid};
    map[0x83] = {.modrm = true, .imm = Immediate::Byte};
    Set(map, 0x84, 0x8F, kModRM);
    map[0x9A] = {.imm = Immediate::Far, .flow = Flow::Invalid};
    Set(map, 0xA0, 0xA3, {.imm = Immediate::Address});
    map[0xA8] = {.imm = Immediate::Byte};
    map[0xA9] = {.imm = Immediate::Operand};
    Set(map, 0xB0, 0xB7, {.imm = Immediate::Byte});
    Set(map, 0xB8, 0xBF, {.imm = Immediate::Full});
    map[0xC0] = {.modrm = true, .imm = Immediate::Byte};
    map[0xC1] = {.modrm = true, .imm = Immediate::Byte};
    map[0xC2] = {.imm = Immediate::Word, .flow = Flow::Ends};
    map[0xC3] = {.flow = Flow::Ends};
    map[0xC6] = {.modrm = true, .imm = Immediate::Byte};  // C6 F8: xabort ib
    map[0xC7] = {.modrm = true, .imm = Immediate::Operand};  // C7 F8: xbegin rel16/32
    map[0xC8] = {.imm = Immediate::WordByte};
    map[0xCA] = {.imm = Immediate::Word, .flow = Flow::Ends};
    map[0xCB] = {.flow = Flow::Ends};
    map[0xCC] = {.flow = Flow::Ends};
    map[0xCD] = {.imm = Immediate::Byte};
    map[0xCF] = {.flow = Flow::Ends};
    Set(map, 0xD0, 0xD3, kModRM);
    map[0xD4] = {.imm = Immediate::Byte, .flow = Flow::Invalid};
    map[0xD5] = {.imm = Immediate::Byte, .flow = Flow::Invalid};
    Set(map, 0xD8, 0xDF, kModRM);  // x87
    Set(map, 0xE0, 0xE3, {.imm = Immediate::Byte, .branch = RelativeBranch::Loop8});
    Set(map, 0xE4, 0xE7, {.imm = Immediate::Byte});
    map[0xE8] = {.imm = Immediate::Dword, .branch = RelativeBranch::Call32};
    map[0xE9] = {.imm = Immediate::Dword, .branch = RelativeBranch::Jmp32, .flow = Flow::Ends};
    map[0xEA] = {.imm = Immediate::Far, .flow = Flow::Invalid};
    map[0xEB] = {.imm = Immediate::Byte, .branch = RelativeBranch::Jmp8, .flow = Flow::Ends};
    map[0xF4] = {.flow = Flow::Ends};
    map[0xF6] = {.modrm = true, .imm = Immediate::TestByte};
    map[0xF7] = {.modrm = true, .imm = Immediate::TestOperand};
    map[0xFE] = kModRM;
    map[0xFF] = {.modrm = true, .flow = Flow::EndsIfJumpGroup};
    return map;
}();

// The two-byte map (0F xx). 0F 38 and 0F 3A lead to the three-byte maps and never reach this table.
inline constexpr OpcodeMap kSecondaryMap = [] {
    using namespace detail;
    OpcodeMap map{};
    Set(map, 0x00, 0x03, kModRM);
    for (int op : {0x04, 0x0A, 0x0C, 0x36, 0x39, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F}) map[op] = {.flow = Flow::Invalid};
    map[0x0B] = {.flow = Flow::Ends};  // ud2
    map[0x0D] = kModRM;  // prefetch group
    map[0x0F] = {.modrm = true, .imm = Immediate::Byte};  // 3DNow!: the opcode is the trailing byte
    Set(map, 0x10, 0x1F, kModRM);
    Set(map, 0x20, 0x23, {.modrm = true, .registerForm = true});
    Set(map, 0x24, 0x27, {.modrm = true, .flow = Flow::Invalid});  // mov to/from TR of the 386
    Set(map, 0x28, 0x2F, kModRM);
    Set(map, 0x40, 0x7F, kModRM);
    Set(map, 0x70, 0x73, {.modrm = true, .imm = Immediate::Byte});
    map[0x77] = {};  // emms
    map[0x78] = {.modrm = true, .imm = Immediate::ExtrqInsertq};
    map[0x7A] = map[0x7B] = {.modrm = true, .flow = Flow::Invalid};
    Set(map, 0x80, 0x8F, {.imm = Immediate::Dword, .branch = RelativeBranch::Jcc32});
    Set(map, 0x90, 0x9F, kModRM);
    map[0xA3] = map[0xA5] = map[0xAB] = map[0xAD] = map[0xAE] = map[0xAF] = kModRM;
    map[0xA4] = map[0xAC] = {.modrm = true, .imm = Immediate::Byte};
    map[0xA6] = map[0xA7] = kModRM;  // VIA PadLock (xcrypt*, xsha*, montmul)
    Set(map, 0xB0, 0xBF, kModRM);
    map[0xB9] = {.modrm = true, .flow = Flow::Ends};  // ud1
    map[0xBA] = {.modrm = true, .imm = Immediate::Byte};
    Set(map, 0xC0, 0xC7, kModRM);
    map[0xC2] = map[0xC4] = map[0xC5] = map[0xC6] = {.modrm = true, .imm = Immediate::Byte};
    Set(map, 0xD0, 0xFF, kModRM);
    map[0xFF] = {.modrm = true, .flow = Flow::Ends};  // ud0
    return map;
}();

// The opcode maps that VEX (C4/C5), EVEX (62) and XOP (8F) select, numbered as their map field; 0
// stands for a field value the encoding does not define. Every instruction in them has a ModRM part
// except vzeroupper/vzeroall and Knights Corner's mask branches.
constexpr int kXopMapBase = 8;

constexpr OpcodeForm VectorForm(int map, std::uint8_t opcode)
{
    switch (map) {
    case 1:  // 0F
        if (opcode == 0x77) return {};
        // Knights Corner's mask branches (jkzd/jknzd rel32); #UD on every other processor.
        if (opcode == 0x84 || opcode == 0x85) return {.imm = Immediate::Dword, .flow = Flow::Invalid};
        if ((opcode >= 0x70 && opcode <= 0x73) || opcode == 0xC2 || (opcode >= 0xC4 && opcode <= 0xC6))
            return {.modrm = true, .imm = Immediate::Byte};
        return detail::kModRM;
    case 2:  // 0F 38
    case 5:  // EVEX FP16 maps
    case 6:
        return detail::kModRM;
    case 3:  // 0F 3A
        return {.modrm = true, .imm = Immediate::Byte};
    case kXopMapBase:
        return {.modrm = true, .imm = Immediate::Byte};
    case kXopMapBase + 1:
        return detail::kModRM;
    case kXopMapBase + 2:
        return {.modrm = true, .imm = Immediate::Dword};  // bextr / lwpins / lwpval imm32
    default:
        return {.modrm = true, .flow = Flow::Invalid};
    }
}

}  // namespace kv::x86
