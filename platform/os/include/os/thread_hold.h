#pragma once
// Every other thread of the process held still, so that code they may be running can be rewritten and
// their instruction pointers moved. Windows: each thread of a snapshot suspended and its context read
// (and written back when moved). Linux: a signal to each thread that parks it in its handler, whose
// saved context the holder reads and changes.
//
// While threads are held, the holding thread must take no lock that a held thread may hold: no heap
// allocation, no console output, no call into the C library that locks. Allocate before, report after.
#include <cstddef>
#include <cstdint>

namespace kv::os {

class ThreadHold {
public:
    // Holds every other thread that can be held. Threads that cannot be held at all (Linux: those that
    // block the signal, such as sanitizer runtimes' own threads) are passed over; they never run code
    // the system patches. Held() is false when a thread that should be held could not be (too many
    // threads, or one that did not stop in time); none is held then.
    ThreadHold();
    ~ThreadHold();  // lets every held thread go on, from its instruction pointer as it then stands
    ThreadHold(const ThreadHold&) = delete;
    ThreadHold& operator=(const ThreadHold&) = delete;

    bool Held() const { return held_; }
    std::size_t Count() const;
    std::uintptr_t InstructionPointer(std::size_t thread) const;
    void MoveInstructionPointer(std::size_t thread, std::uintptr_t address);
    // The system's id of the held thread (Linux: its task id; Windows: its thread id).
    std::uint64_t ThreadId(std::size_t thread) const;
    // The held thread's stack pointer, and the end of the readable memory region that holds it: the
    // top of its stack, so that [StackPointer, StackEnd) is every frame it has live. 0 when unknown.
    std::uintptr_t StackPointer(std::size_t thread) const;
    std::uintptr_t StackEnd(std::size_t thread) const;

private:
    bool held_ = false;
};

}  // namespace kv::os
