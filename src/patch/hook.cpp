#include "patch/hook.h"

#include "os/thread_hold.h"
#include "os/windows_api.h"
#include "patch/absolute_jump.h"
#include "patch/code_writer.h"
#include "patch/instruction_length.h"
#include "patch/trampoline.h"
#include "patch/trampoline_store.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <type_traits>

static_assert(std::is_trivially_copyable_v<kv::patch::Hook> &&
              std::is_trivially_default_constructible_v<kv::patch::Hook> && std::is_standard_layout_v<kv::patch::Hook>);
static_assert(offsetof(kv::patch::Hook, savedBytes) == 8 && offsetof(kv::patch::Hook, target) == 40 &&
              offsetof(kv::patch::Hook, trampoline) == 56);
static_assert(sizeof(kv::patch::Hook::savedBytes) == kv::patch::kMaxTakenBytes);

namespace kv::patch {
namespace {

using kv::patch::HookRefusal;
using kv::patch::kAbsoluteJumpSize;

// One patch at a time in the whole process. Neighbouring targets share pages: one writer restoring a
// page's protection while another still writes to it would make that write fault. Built before, and
// so destroyed after, every static object without a priority: hooks are disabled from static owners'
// teardown too. Destroyed with the library, it leaves nothing behind when the library is unloaded.
std::mutex g_patchLock __attribute__((init_priority(1001)));

std::mutex& PatchLock()
{
    return g_patchLock;
}

// The readable bytes from `address` up to kFollowingCodeScan, within its region of the address space.
std::size_t ReadableFollowingCode(const void* address)
{
    MEMORY_BASIC_INFORMATION region;
    if (VirtualQuery(address, &region, sizeof(region)) == 0 || region.State != MEM_COMMIT) return 0;
    const auto end = reinterpret_cast<std::uintptr_t>(region.BaseAddress) + region.RegionSize;
    return std::min<std::size_t>(kv::patch::kFollowingCodeScan, end - reinterpret_cast<std::uintptr_t>(address));
}

HookRefusal FromTakeRefusal(kv::patch::TakeRefusal refusal)
{
    using kv::patch::TakeRefusal;
    switch (refusal) {
    case TakeRefusal::None:
        return HookRefusal::None;
    case TakeRefusal::BadLength:
        return HookRefusal::BadLength;
    case TakeRefusal::EndsBeforePatchEnd:
        return HookRefusal::RoutineEndsInPatch;
    case TakeRefusal::BranchIntoTakenBytes:
        return HookRefusal::BranchIntoTakenBytes;
    case TakeRefusal::LoopBranch:
        return HookRefusal::LoopBranch;
    case TakeRefusal::OperandSizeBranch:
        return HookRefusal::OperandSizeBranch;
    case TakeRefusal::RelativeTransaction:
        return HookRefusal::RelativeTransaction;
    case TakeRefusal::CallBeforeTheEnd:
        return HookRefusal::CallBeforeTheEnd;
    }
    return HookRefusal::BadLength;
}

// Writes `bytes` over the code with every other thread held, and moves each held thread as `move`
// says (its instruction pointer in, where it goes on out). False, with nothing written, when the
// threads could not be held.
template <class Move>
bool WriteWithThreadsHeld(void* code, const std::uint8_t* bytes, std::size_t size, Move move)
{
    // Once before the hold: a first call may set up state under a lock that a held thread could hold.
    FlushInstructionCache(GetCurrentProcess(), code, size);
    kv::os::ThreadHold hold;
    if (!hold.Held()) return false;
    // The order of ReplaceCode still serves a thread that could not be held.
    kv::patch::ReplaceCode(static_cast<std::uint8_t*>(code), bytes, size);
    for (std::size_t thread = 0; thread < hold.Count(); ++thread) {
        const std::uintptr_t at = hold.InstructionPointer(thread);
        const std::uintptr_t to = move(at);
        if (to != at) hold.MoveInstructionPointer(thread, to);
    }
    return true;
}

// The target keeps jumping to the detour while a patch stays in place: the module that holds the
// detour's code must then outlive whoever unloads it (the game unloading the plugin), or the next call
// of the target runs into unmapped memory. Pinned for the rest of the process; nothing to do when it
// cannot be.
void KeepDetourLoaded(const void* detour)
{
    HMODULE module = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       static_cast<LPCSTR>(detour), &module);
}

// A thread stopped on a taken instruction goes on at its copy in the trampoline; the first byte is
// left alone (the thread then runs the detour, as one arriving a moment later would).
std::uintptr_t IntoTrampoline(std::uintptr_t at, const kv::patch::StoredTrampoline& trampoline)
{
    if (at <= trampoline.origin || at >= trampoline.origin + static_cast<std::uintptr_t>(trampoline.length)) return at;
    const int moved = trampoline.map.ToTrampoline(static_cast<int>(at - trampoline.origin));
    return moved < 0 ? at : reinterpret_cast<std::uintptr_t>(trampoline.block) + static_cast<std::uintptr_t>(moved);
}

// A thread stopped on a copied instruction goes on at the original. Two stay, as the retired trampoline
// keeps its bytes: one inside a widened branch form, and one on the first instruction. That one is
// running the target's own code for a detour; at the target's first byte it would look like a new
// call, and a patch put back before it moves on would send it into the detour a second time.
std::uintptr_t OutOfTrampoline(std::uintptr_t at, const kv::patch::StoredTrampoline& trampoline)
{
    const auto block = reinterpret_cast<std::uintptr_t>(trampoline.block);
    if (at <= block || at >= block + static_cast<std::uintptr_t>(trampoline.map.jumpBackOffset)) return at;
    const int moved = trampoline.map.ToTarget(static_cast<int>(at - block));
    return moved < 0 ? at : trampoline.origin + static_cast<std::uintptr_t>(moved);
}

// The taken bytes replaced with the jump to the detour, the target being writable.
HookRefusal PatchThroughTrampoline(Hook& hook, const kv::patch::TakenCode& taken)
{
    const kv::patch::StoredTrampoline* trampoline = kv::patch::AcquireTrampoline(taken, hook.savedBytes);
    if (trampoline == nullptr) return HookRefusal::NoTrampolineMemory;
    // Set before the patch goes live: a detour may call through it as soon as the jump is in place.
    // Written only when it changes: a detour still running from an earlier patch may be reading it.
    void* const previous = hook.trampoline;
    if (previous != trampoline->block) hook.trampoline = trampoline->block;

    std::uint8_t jump[kAbsoluteJumpSize];
    kv::patch::WriteAbsoluteJump(jump, reinterpret_cast<std::uintptr_t>(hook.detour));
    if (!WriteWithThreadsHeld(hook.target, jump, sizeof(jump),
                              [&](std::uintptr_t at) { return IntoTrampoline(at, *trampoline); })) {
        if (previous != trampoline->block) hook.trampoline = previous;
        kv::patch::RetireTrampoline(trampoline);
        return HookRefusal::ThreadsNotHeld;
    }
    hook.enabled = 1;
    return HookRefusal::None;
}

HookRefusal PutPatchInPlace(Hook& hook)
{
    kv::patch::TakenCode taken;
    const HookRefusal refusal = kv::patch::CheckHook(hook, taken);
    if (refusal != HookRefusal::None) return refusal;
    const auto length = static_cast<std::size_t>(hook.length);
    const DWORD previous = SetProtection(hook.target, length, kProtectionExecuteReadWrite);
    if (previous == 0) return HookRefusal::TargetNotWritable;
    const HookRefusal outcome = PatchThroughTrampoline(hook, taken);
    SetProtection(hook.target, length, previous);
    return outcome;
}

}  // namespace

HookRefusal CheckHook(const Hook& hook, TakenCode& taken)
{
    if (hook.target == nullptr || hook.detour == nullptr || hook.length < kAbsoluteJumpSize ||
        hook.length > static_cast<int>(sizeof(hook.savedBytes))) {
        return HookRefusal::NotBuilt;
    }
    const auto* code = static_cast<const std::uint8_t*>(hook.target);
    // Someone else changed the target since it was measured: a trampoline of the saved bytes would
    // replay code that is no longer there.
    if (std::memcmp(code, hook.savedBytes, static_cast<std::size_t>(hook.length)) != 0)
        return HookRefusal::TargetChanged;
    const auto origin = reinterpret_cast<std::uintptr_t>(hook.target);
    const HookRefusal refusal = FromTakeRefusal(AnalyzeTakenCode(hook.savedBytes, hook.length, origin, taken));
    if (refusal != HookRefusal::None) return refusal;
    const std::uint8_t* following = code + hook.length;
    if (BranchesIntoTakenBytes(following, ReadableFollowingCode(following), origin, hook.length))
        return HookRefusal::BranchIntoTakenBytes;
    return HookRefusal::None;
}

Hook::Hook(void* target, void* detour)
    : enabled(0), length(0), savedBytes{}, target(target), detour(detour), trampoline(nullptr)
{
    if (target == nullptr) return;
    const auto* code = static_cast<const std::uint8_t*>(target);
    int measured = 0;
    while (measured < kAbsoluteJumpSize) measured += GetInstructionLength(code + measured);
    length = measured;
    // Instructions are at most 15 bytes long, so 28 bytes at most are taken; a longer measure is kept
    // as a length that EnableOrRefuse refuses, never copied past the record.
    if (measured <= static_cast<int>(sizeof(savedBytes)))
        std::memcpy(savedBytes, code, static_cast<std::size_t>(measured));
}

HookRefusal Hook::EnableOrRefuse()
{
    const std::lock_guard guard(PatchLock());
    if (enabled) return HookRefusal::None;
    return PutPatchInPlace(*this);
}

HookRefusal Hook::Disable()
{
    const std::lock_guard guard(PatchLock());
    if (!enabled) return HookRefusal::None;
    const auto length = static_cast<std::size_t>(this->length);
    const DWORD previous = SetProtection(target, length, kProtectionExecuteReadWrite);
    if (previous == 0) {
        KeepDetourLoaded(detour);
        return HookRefusal::TargetNotWritable;
    }
    const kv::patch::StoredTrampoline* stored = kv::patch::FindTrampoline(trampoline);
    // While the patch is in place its first 14 bytes are one instruction, so no thread can be inside
    // them: when the threads cannot be held, the writing order alone keeps the restoration whole.
    if (stored == nullptr || !WriteWithThreadsHeld(target, savedBytes, length, [&](std::uintptr_t at) {
            return OutOfTrampoline(at, *stored);
        })) {
        kv::patch::ReplaceCode(static_cast<std::uint8_t*>(target), savedBytes, length);
    }
    SetProtection(target, length, previous);
    // The field keeps the address: the trampoline stays (see trampoline_store.cpp), and a detour still
    // running may go on calling through it.
    if (stored != nullptr) kv::patch::RetireTrampoline(stored);
    enabled = 0;
    return HookRefusal::None;
}

}  // namespace kv::patch
