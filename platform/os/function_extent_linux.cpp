// The extent from the function's frame description entry (FDE) in .eh_frame, which the unwinder finds
// for any code address. The entry gives the function's start (as the unwinder decodes it) and its
// length, in the pointer format that the entry's common information entry (CIE) names.
#include "os/function_extent.h"

#include <cstring>

namespace {

// The unwinder's own lookup, exported by libgcc_s (and libgcc_eh) though declared in no public header.
struct DwarfEhBases {
    void* tbase;
    void* dbase;
    void* func;
};
extern "C" const void* _Unwind_Find_FDE(void* pc, DwarfEhBases* bases);

constexpr std::uint8_t kOmit = 0xFF;

std::uint64_t ReadUleb(const std::uint8_t*& at)
{
    std::uint64_t value = 0;
    for (int shift = 0;; shift += 7) {
        const std::uint8_t byte = *at++;
        value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
        if ((byte & 0x80) == 0) return value;
    }
}

// The unsigned value of a pointer in `format` (the low four bits of a DW_EH_PE encoding).
std::uint64_t ReadValue(const std::uint8_t*& at, std::uint8_t format)
{
    std::uint64_t value = 0;
    switch (format & 0x0F) {
    case 0x00:  // absptr
    case 0x04:  // udata8
    case 0x0C:  // sdata8
        std::memcpy(&value, at, 8);
        at += 8;
        return value;
    case 0x02:
    case 0x0A: {
        std::uint16_t two;
        std::memcpy(&two, at, 2);
        at += 2;
        return two;
    }
    case 0x03:
    case 0x0B: {
        std::uint32_t four;
        std::memcpy(&four, at, 4);
        at += 4;
        return four;
    }
    default:  // uleb128 and sleb128
        return ReadUleb(at);
    }
}

// The pointer encoding of the FDEs of the CIE at `cie` ('R' of its augmentation), or kOmit when the CIE
// is not of a form read here.
std::uint8_t FdeEncoding(const std::uint8_t* cie)
{
    const std::uint8_t* at = cie + 8;  // past length and CIE id
    const std::uint8_t version = *at++;
    const char* augmentation = reinterpret_cast<const char*>(at);
    at += std::strlen(augmentation) + 1;
    if (augmentation[0] != 'z') return augmentation[0] == '\0' ? 0x00 : kOmit;
    ReadUleb(at);  // code alignment
    ReadUleb(at);  // data alignment (signed; only skipped)
    if (version == 1) {
        ++at;
    } else {
        ReadUleb(at);
    }
    ReadUleb(at);  // augmentation data length
    for (const char* letter = augmentation + 1; *letter != '\0'; ++letter) {
        switch (*letter) {
        case 'R':
            return *at;
        case 'P': {
            const std::uint8_t encoding = *at++;
            ReadValue(at, encoding);
            break;
        }
        case 'L':
            ++at;
            break;
        case 'S':
        case 'B':
            break;
        default:
            return kOmit;
        }
    }
    return 0x00;
}

}  // namespace

namespace kv::os {

bool FunctionExtent(const void* code, CodeExtent& extent)
{
    extent = {};
    DwarfEhBases bases{};
    const auto* fde = static_cast<const std::uint8_t*>(_Unwind_Find_FDE(const_cast<void*>(code), &bases));
    if (fde == nullptr || bases.func == nullptr) return false;
    std::uint32_t length, cieOffset;
    std::memcpy(&length, fde, 4);
    std::memcpy(&cieOffset, fde + 4, 4);
    if (length == 0xFFFFFFFF) return false;  // the 64-bit form, which compilers do not emit for code
    const std::uint8_t encoding = FdeEncoding(fde + 4 - cieOffset);
    if (encoding == kOmit) return false;
    const std::uint8_t* at = fde + 8;
    ReadValue(at, encoding);  // the start, already decoded by the unwinder
    const std::uint64_t range = ReadValue(at, encoding);
    extent.begin = reinterpret_cast<std::uintptr_t>(bases.func);
    extent.end = extent.begin + static_cast<std::uintptr_t>(range);
    return true;
}

}  // namespace kv::os
