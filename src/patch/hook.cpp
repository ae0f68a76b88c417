#include "patch/hook.h"

#include "os/windows_api.h"
#include "patch/absolute_jump.h"
#include "patch/code_writer.h"
#include "patch/instruction_length.h"
#include "patch/trampoline.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

static_assert(std::is_trivially_copyable_v<Hook> && std::is_trivially_default_constructible_v<Hook> &&
              std::is_standard_layout_v<Hook>);
static_assert(offsetof(Hook, savedBytes) == 8 && offsetof(Hook, target) == 40 && offsetof(Hook, trampoline) == 56);
static_assert(sizeof(Hook::savedBytes) == kv::patch::kMaxTakenBytes);

namespace {

using kv::patch::kAbsoluteJumpSize;

// The readable bytes from `address` up to kFollowingCodeScan, within its region of the address space.
std::size_t ReadableFollowingCode(const void* address)
{
    MEMORY_BASIC_INFORMATION region;
    if (VirtualQuery(address, &region, sizeof(region)) == 0 || region.State != MEM_COMMIT) return 0;
    const auto end = reinterpret_cast<std::uintptr_t>(region.BaseAddress) + region.RegionSize;
    return std::min<std::size_t>(kv::patch::kFollowingCodeScan, end - reinterpret_cast<std::uintptr_t>(address));
}

// Near the target when the taken code has instruction-relative operands, so they keep their 32-bit
// form; anywhere otherwise, or when nothing near is free and only branches (which have absolute forms)
// need the reach.
void* AllocTrampoline(const kv::patch::TakenCode& code, std::size_t size)
{
    std::uintptr_t lowest = 0, highest = 0;
    if (kv::patch::TrampolineReach(code, lowest, highest)) {
        if (void* block = kv::patch::AllocExecutableWithin(lowest, highest, size, code.origin)) return block;
    }
    if (code.hasRipOperand) return nullptr;
    return AllocExecutable(size);
}

}  // namespace

Hook::Hook(void* target, void* detour)
    : enabled(0), length(0), savedBytes{}, target(target), detour(detour), trampoline(nullptr)
{
    if (target == nullptr) return;
    const auto* code = static_cast<const std::uint8_t*>(target);
    int measured = 0;
    while (measured < kAbsoluteJumpSize) measured += GetInstructionLength(code + measured);
    length = measured;
    // Instructions are at most 15 bytes long, so 28 bytes at most are taken; a longer measure is kept
    // as a length that Enable refuses, never copied past the record.
    if (measured <= static_cast<int>(sizeof(savedBytes)))
        std::memcpy(savedBytes, code, static_cast<std::size_t>(measured));
}

std::int32_t Hook::Enable()
{
    if (enabled) return 1;
    if (target == nullptr || detour == nullptr || length < kAbsoluteJumpSize ||
        length > static_cast<int>(sizeof(savedBytes))) {
        return 0;
    }
    auto* code = static_cast<std::uint8_t*>(target);
    // Someone else changed the target since it was measured: a trampoline of the saved bytes would
    // replay code that is no longer there.
    if (std::memcmp(code, savedBytes, static_cast<std::size_t>(length)) != 0) return 0;

    kv::patch::TakenCode taken;
    if (kv::patch::AnalyzeTakenCode(savedBytes, length, reinterpret_cast<std::uintptr_t>(target), taken) !=
        kv::patch::TakeRefusal::None) {
        return 0;
    }
    const std::uint8_t* following = code + length;
    if (kv::patch::BranchesIntoTakenBytes(following, ReadableFollowingCode(following),
                                          reinterpret_cast<std::uintptr_t>(target), length)) {
        return 0;
    }
    const std::size_t capacity = kv::patch::TrampolineCapacity(taken);
    auto* block = static_cast<std::uint8_t*>(AllocTrampoline(taken, capacity));
    if (block == nullptr) return 0;
    const std::size_t written = kv::patch::WriteTrampoline(taken, savedBytes, block);
    const DWORD previous =
        written == 0 ? 0 : SetProtection(target, static_cast<std::size_t>(length), kProtectionExecuteReadWrite);
    if (previous == 0) {  // out of the operands' reach, or the target cannot be made writable
        FreeExecutable(block);
        return 0;
    }
    FlushInstructionCache(GetCurrentProcess(), block, written);
    // Set before the patch goes live: a detour may call through it as soon as the jump is in place.
    trampoline = block;

    std::uint8_t jump[kAbsoluteJumpSize];
    kv::patch::WriteAbsoluteJump(jump, reinterpret_cast<std::uintptr_t>(detour));
    kv::patch::ReplaceCode(code, jump, sizeof(jump));
    SetProtection(target, static_cast<std::size_t>(length), previous);
    enabled = 1;
    return 1;
}

std::int32_t Hook::Disable()
{
    if (!enabled) return 1;
    const DWORD previous = SetProtection(target, static_cast<std::size_t>(length), kProtectionExecuteReadWrite);
    if (previous == 0) return 0;
    kv::patch::ReplaceCode(static_cast<std::uint8_t*>(target), savedBytes, static_cast<std::size_t>(length));
    SetProtection(target, static_cast<std::size_t>(length), previous);
    // The field keeps the released address; nothing may call through it until the next Enable.
    FreeExecutable(trampoline);
    enabled = 0;
    return 1;
}

void RebuildHook(Hook& hook, void* target, void* detour)
{
    hook = Hook(target, detour);
}

std::int32_t EnableHook(Hook& hook)
{
    return hook.Enable();
}

std::int32_t DisableHook(Hook& hook)
{
    return hook.Disable();
}

std::int32_t BuildAndEnableHook(Hook& hook, void* target, void* detour)
{
    if (target == nullptr || detour == nullptr) return 0;
    RebuildHook(hook, target, detour);
    return hook.Enable();
}
