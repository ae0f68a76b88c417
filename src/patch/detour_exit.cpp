#include "patch/detour_exit.h"

#include "os/function_extent.h"
#include "os/thread_hold.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

// The stacks read are other threads', held still: their frames are no object of this program, and
// sanitizers are told to let those reads pass.
#define KV_READS_OTHER_STACKS __attribute__((no_sanitize("address", "thread")))

namespace kv::patch {
namespace {

using kv::os::CodeExtent;

// Threads seen outside; more are simply looked at again at the next hold.
constexpr std::size_t kThreadsRemembered = 4096;
// A thunk whose unwind information cannot be found is taken to reach this far past its first byte.
constexpr std::uintptr_t kUnknownThunkReach = 4096;

std::vector<CodeExtent> ThunkCode(std::initializer_list<const Hook*> hooks)
{
    std::vector<CodeExtent> thunks;
    for (const Hook* hook : hooks) {
        if (hook == nullptr || hook->detour == nullptr) continue;
        CodeExtent extent;
        if (!kv::os::FunctionExtent(hook->detour, extent) ||
            !extent.Holds(reinterpret_cast<std::uintptr_t>(hook->detour))) {
            extent.begin = reinterpret_cast<std::uintptr_t>(hook->detour);
            extent.end = extent.begin + kUnknownThunkReach;
        }
        thunks.push_back(extent);
    }
    return thunks;
}

bool InAny(const std::vector<CodeExtent>& thunks, std::uintptr_t address)
{
    return std::any_of(thunks.begin(), thunks.end(), [&](const CodeExtent& thunk) { return thunk.Holds(address); });
}

KV_READS_OTHER_STACKS bool StackHoldsAny(std::uintptr_t stack, std::uintptr_t end,
                                         const std::vector<CodeExtent>& thunks)
{
    for (std::uintptr_t slot = stack & ~std::uintptr_t{7}; slot + sizeof(std::uintptr_t) <= end; slot += 8) {
        if (InAny(thunks, *reinterpret_cast<const std::uintptr_t*>(slot))) return true;
    }
    return false;
}

// Whether the held thread may be inside: a thread whose stack cannot be found counts as inside.
// A thread that is not parked (it could not be held: it blocks the hold, and so never runs detours)
// has no instruction pointer to read.
bool MayBeInside(const kv::os::ThreadHold& hold, std::size_t thread, const std::vector<CodeExtent>& thunks)
{
    const std::uintptr_t at = hold.InstructionPointer(thread);
    if (at == 0) return false;
    if (InAny(thunks, at)) return true;
    const std::uintptr_t stack = hold.StackPointer(thread);
    const std::uintptr_t end = hold.StackEnd(thread);
    return end == 0 || StackHoldsAny(stack, end, thunks);
}

}  // namespace

void WaitForDetourCallsToLeave(std::initializer_list<const Hook*> hooks)
{
    const std::vector<CodeExtent> thunks = ThunkCode(hooks);
    if (thunks.empty()) return;
    std::vector<std::uint64_t> seenOutside;
    seenOutside.reserve(kThreadsRemembered);  // no allocation while threads are held
    for (auto pause = std::chrono::microseconds(100);; pause = std::min(pause * 2, std::chrono::microseconds(10000))) {
        bool anyInside = false;
        {
            const kv::os::ThreadHold hold;
            anyInside = !hold.Held();
            for (std::size_t thread = 0; thread < hold.Count(); ++thread) {
                const std::uint64_t id = hold.ThreadId(thread);
                if (std::find(seenOutside.begin(), seenOutside.end(), id) != seenOutside.end()) continue;
                if (MayBeInside(hold, thread, thunks)) {
                    anyInside = true;
                } else if (seenOutside.size() < seenOutside.capacity()) {
                    seenOutside.push_back(id);
                }
            }
        }
        if (!anyInside) return;
        std::this_thread::sleep_for(pause);
    }
}

}  // namespace kv::patch
