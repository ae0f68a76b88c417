/*
 * Tests the x86-64 instruction length decoder by placing each byte string flush against an
 * inaccessible page, so any read past the instruction faults instead of passing silently. One
 * table checks that whole instructions measure as exactly their bytes and that
 * GetInstructionLength agrees with DecodeInstruction. A second checks that encodings invalid in
 * 64-bit mode still get a bounded length and end the flow. A third checks the field offsets,
 * branch kind and fall-through flag that a relocating trampoline reads. A final sweep over every
 * opcode in the one-, two- and three-byte maps checks that each measures between 1 and 15 bytes.
 */
#include "patch/instruction_length.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "guarded_buffer.h"

using namespace kv::patch;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds runs of a repeated byte for the prefix-limit cases; Repeat(0x66, 13) gives thirteen
// operand-size prefixes, which `+` then joins to the REX and opcode bytes.
Bytes Repeat(std::uint8_t byte, int count)
{
    return Bytes(static_cast<std::size_t>(count), byte);
}

// The left operand is taken by value, so the caller's vector is left alone and the copy is
// extended and returned; this lets the tables write Repeat(...) + Bytes{...} in one expression.
Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Formats each byte as two uppercase hex digits and a space, so {0x0F, 0x05} becomes "0F 05 ", for
// failure messages.
std::string Hex(const Bytes& bytes)
{
    std::string text;
    // Room for two digits, the space and the terminator that snprintf writes.
    char digits[4];
    for (std::uint8_t byte : bytes) {
        std::snprintf(digits, sizeof(digits), "%02X ", byte);
        text += digits;
    }
    return text;
}

// Decodes `bytes` placed right before an inaccessible page, so that reading a byte past the
// instruction faults.
InstructionInfo DecodeGuarded(const Bytes& bytes)
{
    kv::test::GuardedBuffer buffer(bytes);
    // The decode finishes while the buffer is alive, and InstructionInfo comes back by value, so
    // nothing points into the buffer after it is freed.
    return DecodeInstruction(buffer.data());
}

// One case per instruction; `what` only labels failure output.
struct LengthCase {
    const char* what;
    Bytes bytes;  // exactly one instruction
};

// Each instruction is decoded with nothing readable after it, and must measure as all its bytes.
const std::vector<LengthCase> kLengthCases = {
    // Prologue and body forms of compiled code.
    {"mov [rsp+8], rbx", {0x48, 0x89, 0x5C, 0x24, 0x08}},
    {"push rbx with REX", {0x40, 0x53}},
    {"sub rsp, imm8", {0x48, 0x83, 0xEC, 0x20}},
    {"sub rsp, imm32", {0x48, 0x81, 0xEC, 0x20, 0x02, 0x00, 0x00}},
    {"cmp byte [rip+d], 0", {0x80, 0x3D, 0x11, 0x22, 0x33, 0x44, 0x00}},
    {"mov eax, [rip+d]", {0x8B, 0x05, 0x11, 0x22, 0x33, 0x44}},
    {"mov eax, [d32] through SIB", {0x8B, 0x04, 0x25, 0x11, 0x22, 0x33, 0x44}},
    {"mov eax, [rsp]", {0x8B, 0x04, 0x24}},
    {"mov eax, [rsp-16]", {0x8B, 0x44, 0x24, 0xF0}},
    {"mov eax, [rbp+disp32]", {0x8B, 0x85, 0x11, 0x22, 0x33, 0x44}},
    {"mov eax, [r13] needs disp8", {0x41, 0x8B, 0x45, 0x00}},
    {"mov eax, [rbp+rcx*4+d32] via SIB mod 2", {0x8B, 0x84, 0x8D, 0x11, 0x22, 0x33, 0x44}},
    {"movaps [rsp+32], xmm6", {0x0F, 0x29, 0x74, 0x24, 0x20}},
    {"je rel32", {0x0F, 0x84, 0x11, 0x22, 0x33, 0x44}},
    {"movzx eax, cl", {0x0F, 0xB6, 0xC1}},
    {"bt eax, 1", {0x0F, 0xBA, 0xE0, 0x01}},
    {"emms", {0x0F, 0x77}},
    {"syscall", {0x0F, 0x05}},
    {"palignr mm, mm, 8", {0x0F, 0x3A, 0x0F, 0xC1, 0x08}},
    {"palignr xmm, xmm, 8", {0x66, 0x0F, 0x3A, 0x0F, 0xC1, 0x08}},
    {"pshufb xmm, [rip+d]", {0x66, 0x0F, 0x38, 0x00, 0x05, 0x11, 0x22, 0x33, 0x44}},
    {"endbr64", {0xF3, 0x0F, 0x1E, 0xFA}},
    {"call rel32", {0xE8, 0x11, 0x22, 0x33, 0x44}},
    {"jmp rel8", {0xEB, 0x05}},
    {"ret imm16", {0xC2, 0x10, 0x00}},
    {"enter imm16, imm8", {0xC8, 0x11, 0x22, 0x33}},
    {"mov eax, imm32", {0xB8, 0x11, 0x22, 0x33, 0x44}},
    {"mov rax, imm64", {0x48, 0xB8, 1, 2, 3, 4, 5, 6, 7, 8}},
    {"mov rax, imm32 sign-extended", {0x48, 0xC7, 0xC0, 0x01, 0x00, 0x00, 0x00}},
    {"test cl, imm8", {0xF6, 0xC1, 0x01}},
    {"not cl", {0xF6, 0xD1}},
    {"test ecx, imm32", {0xF7, 0xC1, 0x11, 0x22, 0x33, 0x44}},
    {"test cx, imm16", {0x66, 0xF7, 0xC1, 0x11, 0x22}},
    {"test /1 alias takes an immediate too", {0xF6, 0xC9, 0x01}},
    {"neg ecx has none", {0xF7, 0xD9}},
    {"mov rax, moffs64 under REX.W", {0x48, 0xA1, 1, 2, 3, 4, 5, 6, 7, 8}},
    // 66 shortens iz/iv immediates to 2 bytes, for every opcode that has one.
    {"mov ax, imm16", {0x66, 0xB8, 0x11, 0x22}},
    {"mov word [rax], imm16", {0x66, 0xC7, 0x00, 0x11, 0x22}},
    {"add cx, imm16", {0x66, 0x81, 0xC1, 0x11, 0x22}},
    {"imul ax, cx, imm16", {0x66, 0x69, 0xC1, 0x11, 0x22}},
    {"test ax, imm16", {0x66, 0xA9, 0x11, 0x22}},
    {"push imm16", {0x66, 0x68, 0x11, 0x22}},
    {"add ax, imm16", {0x66, 0x05, 0x11, 0x22}},
    // ... but REX.W outranks it, and only a REX right before the opcode counts.
    {"66 REX.W mov rax, imm64", {0x66, 0x48, 0xB8, 1, 2, 3, 4, 5, 6, 7, 8}},
    {"REX.W then 66: REX ignored, imm16", {0x48, 0x66, 0xB8, 0x11, 0x22}},
    {"REX.W then REX: only the last counts", {0x48, 0x40, 0xB8, 0x11, 0x22, 0x33, 0x44}},
    {"REX.W add rax, imm32", {0x66, 0x48, 0x81, 0xC1, 0x11, 0x22, 0x33, 0x44}},
    // 64-bit mode keeps near branches at rel32 under 66 (as Intel processors do).
    {"66 call rel32", {0x66, 0xE8, 0x11, 0x22, 0x33, 0x44}},
    {"66 jmp rel32", {0x66, 0xE9, 0x11, 0x22, 0x33, 0x44}},
    {"66 je rel32", {0x66, 0x0F, 0x84, 0x11, 0x22, 0x33, 0x44}},
    {"xbegin rel32", {0xC7, 0xF8, 0x11, 0x22, 0x33, 0x44}},
    {"xbegin rel16", {0x66, 0xC7, 0xF8, 0x11, 0x22}},
    {"xabort imm8", {0xC6, 0xF8, 0x01}},
    // moffs is an 8-byte address in 64-bit mode, 4 bytes under 67.
    {"mov eax, moffs64", {0xA1, 1, 2, 3, 4, 5, 6, 7, 8}},
    {"mov moffs64, al", {0xA2, 1, 2, 3, 4, 5, 6, 7, 8}},
    {"mov eax, moffs32", {0x67, 0xA1, 0x11, 0x22, 0x33, 0x44}},
    {"66 mov ax, moffs64", {0x66, 0xA1, 1, 2, 3, 4, 5, 6, 7, 8}},
    // 67 selects 32-bit addressing, which still has SIB bytes and disp32.
    {"67 mov eax, [esp]", {0x67, 0x8B, 0x04, 0x24}},
    {"67 mov eax, [d32] via SIB", {0x67, 0x8B, 0x04, 0x25, 0x11, 0x22, 0x33, 0x44}},
    {"67 mov eax, [eip+d]", {0x67, 0x8B, 0x05, 0x11, 0x22, 0x33, 0x44}},
    {"67 mov eax, [esi+d8]", {0x67, 0x8B, 0x46, 0x08}},
    {"67 mov eax, [esi+d32]", {0x67, 0x8B, 0x86, 0x11, 0x22, 0x33, 0x44}},
    {"67 mov eax, [esi]: ModRM 26 is no special case", {0x67, 0x8B, 0x26}},
    // Control registers ignore ModRM.mod.
    {"mov rax, cr0", {0x0F, 0x20, 0xC0}},
    {"mov cr0 with mod 0 is still a register form", {0x0F, 0x22, 0x05}},
    // x87, 3DNow!, SSE4a, VIA PadLock.
    {"fld qword [rsp+8]", {0xDD, 0x44, 0x24, 0x08}},
    {"fld st1", {0xD9, 0xC1}},
    {"fnstsw ax", {0xDF, 0xE0}},
    {"pfadd mm0, [rax] (3DNow! suffix)", {0x0F, 0x0F, 0x00, 0x9E}},
    {"pfmul mm0, [rip+d]", {0x0F, 0x0F, 0x05, 0x11, 0x22, 0x33, 0x44, 0xB4}},
    {"extrq xmm0, imm8, imm8", {0x66, 0x0F, 0x78, 0xC0, 0x04, 0x08}},
    {"insertq xmm0, xmm1, imm8, imm8", {0xF2, 0x0F, 0x78, 0xC1, 0x04, 0x08}},
    {"vmread rax, rcx", {0x0F, 0x78, 0xC8}},
    {"xstore", {0x0F, 0xA7, 0xC0}},
    // VEX, EVEX and XOP.
    {"vzeroupper", {0xC5, 0xF8, 0x77}},
    {"vmovups ymm0, [rcx]", {0xC5, 0xFC, 0x10, 0x01}},
    {"vpshufd xmm0, xmm1, imm8", {0xC5, 0xF9, 0x70, 0xC1, 0x1B}},
    {"vbroadcastss ymm0, [rip+d]", {0xC4, 0xE2, 0x7D, 0x18, 0x05, 0x11, 0x22, 0x33, 0x44}},
    {"vpermq ymm0, ymm1, imm8", {0xC4, 0xE3, 0xFD, 0x00, 0xC1, 0x1B}},
    {"vmovaps zmm0, [rip+d]", {0x62, 0xF1, 0x7C, 0x48, 0x28, 0x05, 0x11, 0x22, 0x33, 0x44}},
    {"vpaddd zmm0, zmm1, [rax+64] (disp8*N)", {0x62, 0xF1, 0x75, 0x48, 0xFE, 0x40, 0x01}},
    {"vpternlogd zmm0, zmm1, zmm2, imm8", {0x62, 0xF3, 0x75, 0x48, 0x25, 0xC2, 0xFF}},
    {"vaddph zmm0, zmm1, zmm2 (map 5)", {0x62, 0xF5, 0x74, 0x48, 0x58, 0xC2}},
    {"vpcmov xmm0, xmm1, xmm2, xmm3 (XOP map 8)", {0x8F, 0xE8, 0x70, 0xA2, 0xC2, 0x30}},
    {"vfrczps xmm0, xmm1 (XOP map 9)", {0x8F, 0xE9, 0x78, 0x80, 0xC1}},
    {"bextr eax, ecx, imm32 (XOP map 0A)", {0x8F, 0xEA, 0x78, 0x10, 0xC1, 0x11, 0x22, 0x33, 0x44}},
    {"pop qword [rax] (8F /0 is not XOP)", {0x8F, 0x00}},
    {"pop qword [rip+d]", {0x8F, 0x05, 0x11, 0x22, 0x33, 0x44}},
    // The 15-byte limit: fourteen prefixes at most before the opcode.
    {"thirteen 66, REX, nop", Repeat(0x66, 13) + Bytes{0x48, 0x90}},
    {"fourteen 66, nop", Repeat(0x66, 14) + Bytes{0x90}},
    {"lock add [rax], eax with segment", {0xF0, 0x64, 0x01, 0x00}},
};

// A decoder that reads one byte too far faults on the guard page, and one that stops short fails
// the equality, so each case pins the length from both sides.
TEST(InstructionLength, MeasuresEveryByteOfTheInstructionAndNoMore)
{
    for (const LengthCase& c : kLengthCases) {
        const InstructionInfo info = DecodeGuarded(c.bytes);
        // The expected length is the whole byte string, so a case must hold exactly one
        // instruction and no trailing bytes.
        EXPECT_EQ(info.length, static_cast<int>(c.bytes.size())) << c.what << ": " << Hex(c.bytes);
        // GetInstructionLength reads from the vector's own storage, not the guarded copy; it only
        // has to report the same length as the full decode.
        EXPECT_EQ(GetInstructionLength(c.bytes.data()), info.length) << c.what;
    }
}

// Encodings that have no length in 64-bit mode: they fault, and nothing may run past them.
TEST(InstructionLength, FaultingEncodingsEndTheFlowWithinFifteenBytes)
{
    // Each string is the full length the decoder must report, and endsFlow must be set so that
    // nothing after these bytes is treated as reachable. For example, fifteen 0x66 bytes measure
    // as 15 because the fifteenth is taken as the opcode, and fourteen 0x66 plus REX measures as
    // 15 rather than the 16 a following nop would need.
    const std::vector<LengthCase> cases = {
        {"fifteen 66 then nop: the fifteenth is measured as the opcode", Repeat(0x66, 15)},
        {"fourteen 66, REX, nop would be 16 bytes", Repeat(0x66, 14) + Bytes{0x48}},
        {"fourteen prefixes then a two-byte opcode", Repeat(0x2E, 14) + Bytes{0x0F}},
        {"eleven prefixes then je rel32", Repeat(0x3E, 11) + Bytes{0x0F, 0x84, 0x11, 0x22}},
        {"call far ptr16:32", {0x9A, 1, 2, 3, 4, 5, 6}},
        {"jmp far ptr16:32", {0xEA, 1, 2, 3, 4, 5, 6}},
        {"push es", {0x06}},
        {"aam imm8", {0xD4, 0x0A}},
        {"ud2", {0x0F, 0x0B}},
        {"ud1", {0x0F, 0xB9, 0xC0}},
        {"VEX map 4", {0xC4, 0xE4, 0x78, 0x10, 0xC0}},
    };
    for (const LengthCase& c : cases) {
        const InstructionInfo info = DecodeGuarded(c.bytes);
        // The guard page sits right after the last byte, so a decoder that tried to read the rest
        // of an instruction cut short by the limit would fault here.
        EXPECT_EQ(info.length, static_cast<int>(c.bytes.size())) << c.what;
        EXPECT_TRUE(info.endsFlow) << c.what;
    }
}

// Pairs the bytes with the complete InstructionInfo expected for them; every field is compared one
// by one below.
struct FieldCase {
    const char* what;
    Bytes bytes;
    InstructionInfo expected;
};

// The arguments follow InstructionInfo's member order for aggregate initialisation. An absent
// displacement or immediate is written as offset -1 with size 0. For example, cmp byte [rip+d], 0
// is Fields(7, 0, 2, 4, 6, 1, ...): opcode at 0, ModRM at 1, disp32 at 2 to 5, imm8 at 6.
InstructionInfo Fields(int length, int opcodeOffset, int dispOffset, int dispSize, int immOffset, int immSize,
                       bool ripRelative, RelativeBranch branch, bool endsFlow)
{
    return {length, opcodeOffset, dispOffset, dispSize, immOffset, immSize, ripRelative, branch, endsFlow};
}

// What a relocating trampoline reads: where the instruction-relative fields are, and whether
// execution falls through.
TEST(InstructionLength, ReportsTheFieldsARelocationNeeds)
{
    using RB = RelativeBranch;
    // Branch displacements are reported in the immediate fields, so call rel32 has immOffset 1 and
    // immSize 4 together with RB::Call32. Prefixes only shift the offsets: with 66 the same call
    // has opcode 1 and immediate 2. ModRM 05 means rip+disp32, so ripRelative is set. ModRM 04
    // with SIB 25 is an absolute disp32, so ripRelative is clear.
    const std::vector<FieldCase> cases = {
        {"cmp byte [rip+d], imm8", {0x80, 0x3D, 1, 2, 3, 4, 0x00}, Fields(7, 0, 2, 4, 6, 1, true, RB::None, false)},
        {"mov rcx, [rip+d]", {0x48, 0x8B, 0x0D, 1, 2, 3, 4}, Fields(7, 1, 3, 4, -1, 0, true, RB::None, false)},
        {"mov eax, [eip+d] (67)", {0x67, 0x8B, 0x05, 1, 2, 3, 4}, Fields(7, 1, 3, 4, -1, 0, true, RB::None, false)},
        {"mov eax, [d32] is absolute",
         {0x8B, 0x04, 0x25, 1, 2, 3, 4},
         Fields(7, 0, 3, 4, -1, 0, false, RB::None, false)},
        {"mov eax, [rsp-16]", {0x8B, 0x44, 0x24, 0xF0}, Fields(4, 0, 3, 1, -1, 0, false, RB::None, false)},
        {"vbroadcastss ymm0, [rip+d]",
         {0xC4, 0xE2, 0x7D, 0x18, 0x05, 1, 2, 3, 4},
         Fields(9, 3, 5, 4, -1, 0, true, RB::None, false)},
        {"vcmpps ymm0, ymm1, [rip+d], imm8",
         {0xC5, 0xF4, 0xC2, 0x05, 1, 2, 3, 4, 0x01},
         Fields(9, 2, 4, 4, 8, 1, true, RB::None, false)},
        {"vmovaps zmm0, [rip+d]",
         {0x62, 0xF1, 0x7C, 0x48, 0x28, 0x05, 1, 2, 3, 4},
         Fields(10, 4, 6, 4, -1, 0, true, RB::None, false)},
        {"mov cr0 ignores mod: no displacement",
         {0x0F, 0x22, 0x05},
         Fields(3, 0, -1, 0, -1, 0, false, RB::None, false)},
        {"call rel32", {0xE8, 1, 2, 3, 4}, Fields(5, 0, -1, 0, 1, 4, false, RB::Call32, false)},
        {"66 call rel32", {0x66, 0xE8, 1, 2, 3, 4}, Fields(6, 1, -1, 0, 2, 4, false, RB::Call32, false)},
        {"jmp rel32", {0xE9, 1, 2, 3, 4}, Fields(5, 0, -1, 0, 1, 4, false, RB::Jmp32, true)},
        {"jmp rel8", {0xEB, 0x05}, Fields(2, 0, -1, 0, 1, 1, false, RB::Jmp8, true)},
        {"jne rel8", {0x75, 0x22}, Fields(2, 0, -1, 0, 1, 1, false, RB::Jcc8, false)},
        {"bnd jne rel8", {0xF2, 0x75, 0x22}, Fields(3, 1, -1, 0, 2, 1, false, RB::Jcc8, false)},
        {"je rel32", {0x0F, 0x84, 1, 2, 3, 4}, Fields(6, 0, -1, 0, 2, 4, false, RB::Jcc32, false)},
        {"loop rel8", {0xE2, 0xFE}, Fields(2, 0, -1, 0, 1, 1, false, RB::Loop8, false)},
        {"jrcxz rel8", {0xE3, 0x10}, Fields(2, 0, -1, 0, 1, 1, false, RB::Loop8, false)},
        {"ret", {0xC3}, Fields(1, 0, -1, 0, -1, 0, false, RB::None, true)},
        {"ret imm16", {0xC2, 0x10, 0x00}, Fields(3, 0, -1, 0, 1, 2, false, RB::None, true)},
        {"retf", {0xCB}, Fields(1, 0, -1, 0, -1, 0, false, RB::None, true)},
        {"iretq", {0x48, 0xCF}, Fields(2, 1, -1, 0, -1, 0, false, RB::None, true)},
        {"int3", {0xCC}, Fields(1, 0, -1, 0, -1, 0, false, RB::None, true)},
        {"hlt", {0xF4}, Fields(1, 0, -1, 0, -1, 0, false, RB::None, true)},
        {"jmp rax", {0xFF, 0xE0}, Fields(2, 0, -1, 0, -1, 0, false, RB::None, true)},
        {"jmp [rip+d]", {0xFF, 0x25, 1, 2, 3, 4}, Fields(6, 0, 2, 4, -1, 0, true, RB::None, true)},
        {"jmp far [rax]", {0xFF, 0x28}, Fields(2, 0, -1, 0, -1, 0, false, RB::None, true)},
        {"call [rip+d] falls through", {0xFF, 0x15, 1, 2, 3, 4}, Fields(6, 0, 2, 4, -1, 0, true, RB::None, false)},
        {"push [rax] falls through", {0xFF, 0x30}, Fields(2, 0, -1, 0, -1, 0, false, RB::None, false)},
    };
    for (const FieldCase& c : cases) {
        const InstructionInfo info = DecodeGuarded(c.bytes);
        const InstructionInfo& e = c.expected;
        // The trace labels every failing field check in this iteration with the case name and its
        // bytes.
        SCOPED_TRACE(std::string(c.what) + ": " + Hex(c.bytes));
        EXPECT_EQ(info.length, e.length);
        EXPECT_EQ(info.opcodeOffset, e.opcodeOffset);
        EXPECT_EQ(info.dispOffset, e.dispOffset);
        EXPECT_EQ(info.dispSize, e.dispSize);
        EXPECT_EQ(info.immOffset, e.immOffset);
        EXPECT_EQ(info.immSize, e.immSize);
        EXPECT_EQ(info.ripRelative, e.ripRelative);
        EXPECT_EQ(info.branch, e.branch);
        // endsFlow is what lets a hook stop taking bytes after a return or jump instead of
        // measuring past the routine's end.
        EXPECT_EQ(info.endsFlow, e.endsFlow);
    }
}

// Any byte sequence gets a length of at least 1 and at most 15, reading nothing past 15 bytes.
TEST(InstructionLength, EveryOpcodeMeasuresWithinTheLimit)
{
    // Escape prefixes of none, 0F, 0F 38 and 0F 3A reach every opcode of the legacy one-, two- and
    // three-byte maps.
    for (const Bytes& escape : {Bytes{}, Bytes{0x0F}, Bytes{0x0F, 0x38}, Bytes{0x0F, 0x3A}}) {
        for (int opcode = 0; opcode < 256; ++opcode) {
            // The fill bytes act as ModRM and whatever follows it. 00 is mod 0, 05 selects
            // rip+disp32, 44 selects SIB with disp8, 84 selects SIB with disp32, and FF is a
            // register form, so each opcode is measured under every addressing size.
            for (std::uint8_t fill : {0x00, 0x05, 0x44, 0x84, 0xFF}) {
                Bytes bytes = escape + Bytes{static_cast<std::uint8_t>(opcode)};
                // Padding to exactly 15 bytes puts the guard page at byte 16, so a read beyond the
                // architectural limit faults instead of returning a length.
                bytes.resize(15, fill);
                const int length = DecodeGuarded(bytes).length;
                EXPECT_GE(length, 1) << Hex(bytes);
                // Only the bounds are checked here, not exact lengths; the fill bytes need not
                // form a valid instruction.
                EXPECT_LE(length, 15) << Hex(bytes);
            }
        }
    }
}

}  // namespace
