// Patching and restoring a routine while another thread keeps calling it.
#include "hook_test_support.h"
#include "patch/hook.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

extern "C" SYSV_ROUTINE int ConcurrentTarget(int);

namespace {

SYSV_ROUTINE int PlusTwo(int value)
{
    return value + 2;
}

// Waits until `counter` moves past `from`; false after a generous timeout.
bool WaitForMore(const std::atomic<long>& counter, long from)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (counter.load() <= from) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

TEST(HookConcurrency, CallerSeesTheOldOrTheNewRoutineWhole)
{
    void* target = reinterpret_cast<void*>(ConcurrentTarget);
    const kv::test::Bytes original = kv::test::BytesAt(target, 32);
    std::atomic<bool> stop{false};
    std::atomic<long> unpatched{0}, detoured{0}, wrong{0};
    std::thread caller([&] {
        for (int value = 0; !stop.load(std::memory_order_relaxed); value = (value + 1) & 0xFFFF) {
            const int result = ConcurrentTarget(value);
            (result == value + 1 ? unpatched : result == value + 2 ? detoured : wrong).fetch_add(1);
        }
    });

    Hook hook(target, reinterpret_cast<void*>(&PlusTwo));
    constexpr int kRounds = 100;
    int round = 0;
    for (; round < kRounds; ++round) {
        const long before = detoured.load();
        if (hook.Enable() != 1 || !WaitForMore(detoured, before)) break;
        const long beforeRestore = unpatched.load();
        if (hook.Disable() != 1 || !WaitForMore(unpatched, beforeRestore)) break;
    }
    stop = true;
    caller.join();

    EXPECT_EQ(round, kRounds);
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(hook.Disable(), 1);
    EXPECT_EQ(kv::test::BytesAt(target, 32), original);
}

}  // namespace
