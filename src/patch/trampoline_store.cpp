#include "patch/trampoline_store.h"

#include "os/windows_api.h"
#include "patch/executable_memory.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>

// Trampolines are never released. A thread may be anywhere in one for as long as the scheduler likes:
// preempted between two of its instructions, or deep inside a call it made (a relocated call pushes a
// return address into the trampoline). Moving threads out when a patch is removed covers the first
// case only; the second would need every thread's stack unwound, which nothing here can do soundly.
// So no moment is provably safe, and the cost of keeping them is small: one block per distinct target
// and taken bytes for the life of the process, since re-enabling the same hook takes up its own
// retired trampoline again.
namespace kv::patch {
namespace {

struct Entry {
    StoredTrampoline trampoline;
    bool live = false;
};

struct Store {
    std::mutex lock;
    std::deque<Entry> entries;  // a deque keeps every entry where it is as more are added
};

// Built before, and so destroyed after, every static object without a priority: patches are removed
// from static owners' teardown too. Destroyed with the library, it leaves no bookkeeping behind,
// unreachable, when the library is unloaded; the trampolines themselves stay.
Store g_store __attribute__((init_priority(1001)));

Store& Trampolines()
{
    return g_store;
}

// Near the target when the taken code has instruction-relative operands, so they keep their 32-bit
// form; anywhere otherwise, or when nothing near is free and only branches (which have absolute forms)
// need the reach.
std::uint8_t* AllocTrampoline(const TakenCode& code, std::size_t size)
{
    std::uintptr_t lowest = 0, highest = 0;
    if (TrampolineReach(code, lowest, highest)) {
        if (void* block = AllocExecutableWithin(lowest, highest, size, code.origin))
            return static_cast<std::uint8_t*>(block);
    }
    if (code.hasRipOperand) return nullptr;
    return static_cast<std::uint8_t*>(AllocExecutable(size));
}

bool BuiltFrom(const StoredTrampoline& trampoline, const TakenCode& code, const std::uint8_t* bytes)
{
    return trampoline.origin == code.origin && trampoline.length == code.length &&
        std::memcmp(trampoline.bytes, bytes, static_cast<std::size_t>(code.length)) == 0;
}

// A new trampoline, or null. A block that was never live is released at once when writing fails.
bool BuildTrampoline(const TakenCode& code, const std::uint8_t* bytes, StoredTrampoline& trampoline)
{
    trampoline.block = AllocTrampoline(code, TrampolineCapacity(code));
    if (trampoline.block == nullptr) return false;
    const std::size_t written = WriteTrampoline(code, bytes, trampoline.block, trampoline.map);
    if (written == 0) {
        FreeExecutable(trampoline.block);
        return false;
    }
    FlushInstructionCache(GetCurrentProcess(), trampoline.block, written);
    trampoline.origin = code.origin;
    trampoline.length = code.length;
    std::memcpy(trampoline.bytes, bytes, static_cast<std::size_t>(code.length));
    return true;
}

}  // namespace

const StoredTrampoline* AcquireTrampoline(const TakenCode& code, const std::uint8_t* bytes)
{
    Store& store = Trampolines();
    const std::lock_guard guard(store.lock);
    const auto retired = std::find_if(store.entries.begin(), store.entries.end(), [&](const Entry& entry) {
        return !entry.live && BuiltFrom(entry.trampoline, code, bytes);
    });
    if (retired != store.entries.end()) {
        retired->live = true;
        return &retired->trampoline;
    }
    Entry entry;
    if (!BuildTrampoline(code, bytes, entry.trampoline)) return nullptr;
    entry.live = true;
    return &store.entries.emplace_back(entry).trampoline;
}

const StoredTrampoline* FindTrampoline(const void* block)
{
    Store& store = Trampolines();
    const std::lock_guard guard(store.lock);
    const auto found = std::find_if(store.entries.begin(), store.entries.end(),
                                    [&](const Entry& entry) { return entry.trampoline.block == block; });
    return found == store.entries.end() ? nullptr : &found->trampoline;
}

void RetireTrampoline(const StoredTrampoline* trampoline)
{
    Store& store = Trampolines();
    const std::lock_guard guard(store.lock);
    for (Entry& entry : store.entries) {
        if (&entry.trampoline == trampoline) entry.live = false;
    }
}

}  // namespace kv::patch
