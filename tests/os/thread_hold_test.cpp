// Holding the other threads of the process: a held thread's instruction pointer is read and moved, and
// a thread that blocks the hold signal does not keep the others from being held.
#include "os/thread_hold.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <future>
#include <thread>

// A routine that never returns unless its thread is moved, and one to move it to.
asm(R"(
    .text
    .globl SpinUntilMoved
    .p2align 4
SpinUntilMoved:
    jmp SpinUntilMoved
    .globl ReturnSeven
    .p2align 4
ReturnSeven:
    movl $7, %eax
    ret
)");
extern "C" int SpinUntilMoved();
extern "C" int ReturnSeven();

namespace {

TEST(ThreadHold, HeldThreadGoesOnWhereItWasMoved)
{
    int result = 0;
    std::thread spinner([&] { result = SpinUntilMoved(); });
    const auto spin = reinterpret_cast<std::uintptr_t>(&SpinUntilMoved);
    bool held = true, moved = false;
    while (held && !moved) {  // until the spinner is seen in the loop
        kv::os::ThreadHold hold;
        held = hold.Held();
        for (std::size_t thread = 0; thread < hold.Count(); ++thread) {
            if (hold.InstructionPointer(thread) != spin) continue;
            hold.MoveInstructionPointer(thread, reinterpret_cast<std::uintptr_t>(&ReturnSeven));
            moved = true;
        }
    }
    spinner.join();
    EXPECT_TRUE(held);
    EXPECT_EQ(result, 7);
}

#ifndef _WIN32
TEST(ThreadHold, ThreadBlockingTheSignalIsPassedOver)
{
    std::promise<void> blocked, done;
    std::thread blocker([&] {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, nullptr);
        blocked.set_value();
        done.get_future().wait();
    });
    blocked.get_future().wait();
    bool held = false;
    {
        const kv::os::ThreadHold hold;
        held = hold.Held();
    }
    done.set_value();
    blocker.join();
    EXPECT_TRUE(held);
}
#endif

}  // namespace
