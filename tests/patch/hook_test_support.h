#pragma once
// Shared by the hook tests: byte snapshots, page protection, and routines built at run time.
#include "os/windows_api.h"
#include "patch/executable_memory.h"
#include "patch/hook.h"
#include "patch/trampoline.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

// The assembly fixtures of relocation_routines.S, the routines built at run time and the detours put in
// their place follow the System V convention (argument in edi), on Windows too.
#define SYSV_ROUTINE __attribute__((sysv_abi))

namespace kv::test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes BytesAt(const void* address, std::size_t count)
{
    const auto* first = static_cast<const std::uint8_t*>(address);
    return Bytes(first, first + count);
}

inline Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The 14-byte absolute jump a hook writes: FF 25 00 00 00 00 and the destination.
inline Bytes AbsoluteJumpTo(const void* destination)
{
    Bytes jump = {0xFF, 0x25, 0x00, 0x00, 0x00, 0x00};
    const auto address = reinterpret_cast<std::uint64_t>(destination);
    const auto* raw = reinterpret_cast<const std::uint8_t*>(&address);
    jump.insert(jump.end(), raw, raw + sizeof(address));
    return jump;
}

inline DWORD ProtectionOf(const void* address)
{
    MEMORY_BASIC_INFORMATION info{};
    VirtualQuery(address, &info, sizeof(info));
    return info.Protect;
}

// Machine code copied into an executable block of its own, padded with int3.
class RuntimeRoutine {
public:
    explicit RuntimeRoutine(const Bytes& code) : block_(static_cast<std::uint8_t*>(kv::patch::AllocExecutable(kSize)))
    {
        std::memset(block_, 0xCC, kSize);
        std::memcpy(block_, code.data(), code.size());
    }
    RuntimeRoutine(const RuntimeRoutine&) = delete;
    RuntimeRoutine& operator=(const RuntimeRoutine&) = delete;
    ~RuntimeRoutine() { kv::patch::FreeExecutable(block_); }

    std::uint8_t* address() const { return block_; }
    template <class Function>
    Function* As() const
    {
        return reinterpret_cast<Function*>(block_);
    }

private:
    static constexpr std::size_t kSize = 4096;
    std::uint8_t* block_;
};

}  // namespace kv::test
