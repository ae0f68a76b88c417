// Holding threads on Windows: each other thread of a snapshot of the process suspended, with its
// control registers read; a moved instruction pointer is written back before it resumes.
//
// The snapshot is taken and the list allocated before the first thread is suspended (a suspended thread
// may hold the heap's lock). A thread started after the snapshot is not held: the plugin patches while
// it loads and unloads, when the game starts no threads of its own accord.
#include "os/thread_hold.h"

#include <windows.h>
#include <tlhelp32.h>

#include <mutex>
#include <vector>

namespace kv::os {
namespace {

struct HeldThread {
    HANDLE handle;
    DWORD id;
    CONTEXT context;
};

std::mutex g_holder;  // one hold at a time
std::vector<HeldThread> g_held;

template <class Visit>
void ForEachOtherThread(HANDLE snapshot, Visit visit)
{
    const DWORD process = GetCurrentProcessId();
    const DWORD self = GetCurrentThreadId();
    THREADENTRY32 entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == process && entry.th32ThreadID != self) visit(entry.th32ThreadID);
        entry.dwSize = sizeof(entry);
    }
}

// Suspends the thread and reads its registers; false when it has exited or cannot be stopped.
// GetThreadContext returns only once the suspension has taken effect.
bool Suspend(DWORD id, HeldThread& held)
{
    held.handle = OpenThread(THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT | THREAD_SET_CONTEXT, FALSE, id);
    if (held.handle == nullptr) return false;
    if (SuspendThread(held.handle) != static_cast<DWORD>(-1)) {
        held.context.ContextFlags = CONTEXT_CONTROL;
        if (GetThreadContext(held.handle, &held.context)) return true;
        ResumeThread(held.handle);
    }
    CloseHandle(held.handle);
    return false;
}

bool HoldAll()
{
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return false;
    std::size_t listed = 0;
    ForEachOtherThread(snapshot, [&](DWORD) { ++listed; });
    g_held.clear();
    g_held.reserve(listed);
    ForEachOtherThread(snapshot, [&](DWORD id) {
        HeldThread held;
        held.id = id;
        if (g_held.size() < listed && Suspend(id, held)) g_held.push_back(held);
    });
    CloseHandle(snapshot);
    return true;
}

void ReleaseAll()
{
    for (HeldThread& held : g_held) {
        ResumeThread(held.handle);
        CloseHandle(held.handle);
    }
    g_held.clear();
}

}  // namespace

ThreadHold::ThreadHold()
{
    g_holder.lock();
    held_ = HoldAll();
}

ThreadHold::~ThreadHold()
{
    ReleaseAll();
    g_holder.unlock();
}

std::size_t ThreadHold::Count() const
{
    return g_held.size();
}

std::uintptr_t ThreadHold::InstructionPointer(std::size_t thread) const
{
    return static_cast<std::uintptr_t>(g_held[thread].context.Rip);
}

std::uint64_t ThreadHold::ThreadId(std::size_t thread) const
{
    return g_held[thread].id;
}

std::uintptr_t ThreadHold::StackPointer(std::size_t thread) const
{
    return static_cast<std::uintptr_t>(g_held[thread].context.Rsp);
}

// The committed pages from the stack pointer's on, up to the stack's base: a thread's stack is one
// reservation whose committed part runs from the guard page to the base.
std::uintptr_t ThreadHold::StackEnd(std::size_t thread) const
{
    MEMORY_BASIC_INFORMATION region{};
    const auto stack = reinterpret_cast<const void*>(StackPointer(thread));
    if (VirtualQuery(stack, &region, sizeof(region)) == 0 || region.State != MEM_COMMIT) return 0;
    if ((region.Protect & (PAGE_READWRITE | PAGE_EXECUTE_READWRITE | PAGE_READONLY)) == 0) return 0;
    return reinterpret_cast<std::uintptr_t>(region.BaseAddress) + region.RegionSize;
}

void ThreadHold::MoveInstructionPointer(std::size_t thread, std::uintptr_t address)
{
    HeldThread& held = g_held[thread];
    held.context.Rip = static_cast<DWORD64>(address);
    held.context.ContextFlags = CONTEXT_CONTROL;
    SetThreadContext(held.handle, &held.context);
}

}  // namespace kv::os
