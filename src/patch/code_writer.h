#pragma once
// Rewriting the first bytes of a routine that other threads may be calling.
#include <cstddef>
#include <cstdint>

namespace kv::patch {

// Replaces code[0, size) (size >= 2, writable) with `bytes`, in an order that lets other threads keep
// entering the routine at its first byte meanwhile:
//   1. the first two bytes become EB FE (a jump to itself) in one store, so arriving threads wait there;
//   2. bytes 2 to size - 1 are written, which no thread now reaches through the first byte;
//   3. the first two new bytes replace EB FE in one store.
// Each step ends with a core-serialising barrier on every thread (FlushInstructionCache), so no thread
// goes on running instructions it decoded before the step.
// Guaranteed: a thread that reaches the first byte during the replacement runs the new bytes whole,
// after waiting at most until step 3; one that arrived before step 1 and has left [0, size) by then ran
// the old bytes whole. The two-byte stores are single stores when both bytes lie in one 64-byte cache
// line, which holds for every routine aligned to 2 bytes or more.
// Not guaranteed: a thread whose instruction pointer is inside (0, size) when step 1 runs (it entered
// just before and was slow, or was preempted there) may run a mixture of old and new bytes. Hook calls
// this with every other thread held still and moves those inside (hook.cpp); the order here then still
// serves a thread that could not be held.
// Nor can the writing thread itself enter the routine between steps 1 and 3: it would wait on its own
// jump. So a routine that the steps themselves call (the C library's memcpy and its system-call
// wrapper, under FlushInstructionCache) cannot be patched with this.
void ReplaceCode(std::uint8_t* code, const std::uint8_t* bytes, std::size_t size);

}  // namespace kv::patch
