#include "patch/instruction_length.h"

#include "patch/x86_opcode_forms.h"

// A length decoder for 64-bit mode. It must agree with the processor on every instruction: a detour
// that cuts an instruction in half, or copies half of the next one, corrupts its target. The shape of
// each opcode comes from the tables in x86_opcode_forms.h; this file walks the encoding layers:
// prefixes, opcode (with its escape bytes or VEX/EVEX/XOP prefix), ModRM part, immediate.

namespace kv::patch {
namespace {

using namespace kv::x86;

// The architectural limit: a longer sequence raises #GP, so no byte past it belongs to the instruction.
constexpr int kMaxLength = 15;

// Reads the instruction's bytes in order and never one at index kMaxLength or beyond. Displacements
// and immediates are only counted, never read.
class InstructionCursor {
public:
    explicit InstructionCursor(const std::uint8_t* code) : code_(code) {}

    int Position() const { return position_; }
    std::uint8_t Peek() const { return position_ < kMaxLength ? code_[position_] : 0; }
    std::uint8_t Next()
    {
        const std::uint8_t byte = Peek();
        ++position_;
        return byte;
    }
    void Skip(int count) { position_ += count; }

private:
    const std::uint8_t* code_;
    int position_ = 0;
};

struct Prefixes {
    bool operandSize = false;  // 66
    bool addressSize = false;  // 67
    std::uint8_t rex = 0;  // only a REX right before the opcode counts; the processor ignores one
        // that another prefix follows
    std::uint8_t mandatory = 0;  // how SSE opcodes read 66/F2/F3: the last F2 or F3, else 66
};

Prefixes SkipPrefixes(InstructionCursor& in)
{
    Prefixes prefixes;
    // The opcode stands at index 14 at the latest. A prefix byte there is measured as the opcode, and
    // the one-byte map marks it invalid: the real instruction would be longer than the limit.
    while (in.Position() < kMaxLength - 1) {
        const std::uint8_t byte = in.Peek();
        if ((byte & 0xF0) == 0x40) {
            prefixes.rex = byte;
            in.Next();
            continue;
        }
        switch (byte) {
        case 0x66:
            prefixes.operandSize = true;
            if (prefixes.mandatory == 0) prefixes.mandatory = byte;
            break;
        case 0x67:
            prefixes.addressSize = true;
            break;
        case 0xF2:
        case 0xF3:
            prefixes.mandatory = byte;
            break;
        case 0xF0:
        case 0x26:
        case 0x2E:
        case 0x36:
        case 0x3E:
        case 0x64:
        case 0x65:
            break;
        default:
            return prefixes;
        }
        prefixes.rex = 0;
        in.Next();
    }
    return prefixes;
}

// VEX, EVEX and XOP name their opcode map in a field of their first payload byte; a value outside the
// maps that encoding defines is #UD.
int VexMap(std::uint8_t payload)
{
    const int map = payload & 0x1F;
    return map >= 1 && map <= 3 ? map : 0;
}

int EvexMap(std::uint8_t payload)
{
    const int map = payload & 0x07;
    return map != 0 && map != 4 && map != 7 ? map : 0;
}

int XopMap(std::uint8_t payload)
{
    const int map = payload & 0x1F;
    return map >= kXopMapBase && map <= kXopMapBase + 2 ? map : 0;
}

// Consumes the opcode bytes, including escape bytes and a VEX/EVEX/XOP prefix (whose end moves
// opcodeOffset onto the opcode proper), and returns the opcode's shape.
OpcodeForm ReadOpcode(InstructionCursor& in, int& opcodeOffset)
{
    const std::uint8_t opcode = in.Next();
    switch (opcode) {
    case 0x0F: {
        const std::uint8_t second = in.Next();
        // The legacy three-byte maps have the shapes of VEX maps 2 and 3: all ModRM, 0F 3A with ib.
        if (second == 0x38 || second == 0x3A) return VectorForm(second == 0x38 ? 2 : 3, in.Next());
        return kSecondaryMap[second];
    }
    case 0xC5: {  // two-byte VEX (always VEX in 64-bit mode, where LDS is gone): map 0F implied
        in.Next();
        opcodeOffset = in.Position();
        return VectorForm(1, in.Next());
    }
    case 0xC4: {  // three-byte VEX (LES is gone in 64-bit mode)
        const int map = VexMap(in.Next());
        in.Next();
        opcodeOffset = in.Position();
        return VectorForm(map, in.Next());
    }
    case 0x62: {  // EVEX (BOUND is gone in 64-bit mode)
        const int map = EvexMap(in.Next());
        in.Skip(2);
        opcodeOffset = in.Position();
        return VectorForm(map, in.Next());
    }
    case 0x8F:
        // POP r/m64 has ModRM.reg 0; XOP reuses the opcode with a map field of 8 or more in the bits
        // where that ModRM byte keeps reg's low two bits and rm.
        if ((in.Peek() & 0x1F) >= kXopMapBase) {
            const int map = XopMap(in.Next());
            in.Next();
            opcodeOffset = in.Position();
            return VectorForm(map, in.Next());
        }
        return kPrimaryMap[opcode];
    default:
        return kPrimaryMap[opcode];
    }
}

// The ModRM step: the cursor stands after the last opcode byte and is moved past the ModRM, SIB and
// displacement part. Returns the ModRM byte, whose reg field selects within opcode groups.
// It needs no address-size flag: in 64-bit mode 67 selects 32-bit addressing, which is encoded with
// the same SIB and disp8/disp32 forms as 64-bit addressing (the 16-bit forms do not exist there).
std::uint8_t ParseModRM(InstructionCursor& in, InstructionInfo& info)
{
    const std::uint8_t modrm = in.Next();
    const int mod = modrm >> 6;
    const int rm = modrm & 7;
    if (mod == 3) return modrm;

    int dispSize = mod == 1 ? 1 : mod == 2 ? 4 : 0;
    if (rm == 4) {
        const std::uint8_t sib = in.Next();
        if (mod == 0 && (sib & 7) == 5) dispSize = 4;  // no base: absolute disp32 (+ index)
    } else if (mod == 0 && rm == 5) {
        // Relative to the next instruction. Under 67 it is EIP-relative (the sum is truncated to 32
        // bits), which is still relative and is reported the same way.
        dispSize = 4;
        info.ripRelative = true;
    }
    if (dispSize != 0) {
        info.dispOffset = in.Position();
        info.dispSize = dispSize;
        in.Skip(dispSize);
    }
    return modrm;
}

int ImmediateSize(Immediate imm, const Prefixes& prefixes, std::uint8_t modrm)
{
    const bool wide = (prefixes.rex & 0x08) != 0;  // REX.W outranks 66
    const int operand = prefixes.operandSize && !wide ? 2 : 4;
    const bool testForm = ((modrm >> 3) & 7) < 2;
    switch (imm) {
    case Immediate::None:
        return 0;
    case Immediate::Byte:
        return 1;
    case Immediate::Word:
        return 2;
    case Immediate::WordByte:
        return 3;
    case Immediate::Dword:
        return 4;
    case Immediate::Operand:
        return operand;
    case Immediate::Full:
        return wide ? 8 : operand;
    case Immediate::Address:
        return prefixes.addressSize ? 4 : 8;
    case Immediate::Far:
        return prefixes.operandSize ? 4 : 6;
    case Immediate::TestByte:
        return testForm ? 1 : 0;
    case Immediate::TestOperand:
        return testForm ? operand : 0;
    case Immediate::ExtrqInsertq:
        return prefixes.mandatory == 0x66 || prefixes.mandatory == 0xF2 ? 2 : 0;
    }
    return 0;
}

bool EndsFlow(Flow flow, std::uint8_t modrm)
{
    switch (flow) {
    case Flow::Continues:
        return false;
    case Flow::Ends:
    case Flow::Invalid:
        return true;
    case Flow::EndsIfJumpGroup: {
        const int reg = (modrm >> 3) & 7;
        return reg == 4 || reg == 5;
    }
    }
    return false;
}

}  // namespace

InstructionInfo DecodeInstruction(const std::uint8_t* code)
{
    InstructionCursor in(code);
    const Prefixes prefixes = SkipPrefixes(in);
    const int prefixLength = in.Position();

    InstructionInfo info;
    info.opcodeOffset = prefixLength;
    const OpcodeForm form = ReadOpcode(in, info.opcodeOffset);
    std::uint8_t modrm = 0;
    if (form.modrm) modrm = form.registerForm ? in.Next() : ParseModRM(in, info);

    const int immSize = ImmediateSize(form.imm, prefixes, modrm);
    if (immSize != 0) {
        info.immOffset = in.Position();
        info.immSize = immSize;
        in.Skip(immSize);
    }
    info.length = in.Position();
    info.branch = form.branch;
    info.endsFlow = EndsFlow(form.flow, modrm);

    if (info.length > kMaxLength) {
        // The processor faults (#GP) on it; measure it as the longest possible instruction and let
        // nothing treat its fields as meaningful.
        InstructionInfo tooLong;
        tooLong.length = kMaxLength;
        tooLong.opcodeOffset = prefixLength;
        tooLong.endsFlow = true;
        return tooLong;
    }
    return info;
}

int GetInstructionLength(const void* address)
{
    return DecodeInstruction(static_cast<const std::uint8_t*>(address)).length;
}

}  // namespace kv::patch
