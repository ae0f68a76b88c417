#pragma once
// Waiting, once detours are taken off, until no thread can still be in one of them. A thread that went
// through a patched jump just before it was removed may be anywhere between the detour's first
// instruction and its return to the game; until it has returned, the code and the data that the detour
// reaches must stay.
#include "patch/hook.h"

#include <initializer_list>

namespace kv::patch {

// Returns once no other thread of the process is inside the detour (the thunk) of any of `hooks`, or in
// anything called from it: its member, code the member calls, the target's own code run through the
// trampoline. Each hook must be disabled first; a hook never built (null detour) is passed over.
//
// The proof is read from the threads themselves, held still: a thread is inside while its instruction
// pointer lies in the thunk's code, or while its live stack (from its stack pointer to the top of its
// stack) holds an address in it: the return address of the thunk's call to its member, or the saved
// instruction pointer of a signal that interrupted it. The thunk always calls its member (never jumps
// to it), so that return address stays on the stack for as long as the member, or anything it calls,
// runs. A thread seen outside once cannot come back in: the patch that led there is gone. Stale copies
// of such an address in a live frame only make the wait last until that frame is left.
// Known limit (Linux): a thread interrupted inside the thunk by a signal whose handler runs on an
// alternate signal stack is not seen while it is in that handler.
void WaitForDetourCallsToLeave(std::initializer_list<const Hook*> hooks);

}  // namespace kv::patch
