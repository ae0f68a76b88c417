// Hooks put in place and taken out, round after round without a pause, while four threads keep calling
// the target: every call gets the target's result or the detour's, whatever the caller was doing when
// the bytes changed, and the target ends with its own bytes.
#include "hook_test_support.h"
#include "patch/hook.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

using namespace kv::patch;

extern "C" SYSV_ROUTINE int StraightFirst1(int);
extern "C" SYSV_ROUTINE int StraightFirst2(int);
extern "C" SYSV_ROUTINE int StraightFirst5(int);
extern "C" SYSV_ROUTINE int LoopingFirst1(int);
extern "C" SYSV_ROUTINE int LoopingFirst2(int);
extern "C" SYSV_ROUTINE int LoopingFirst5(int);

namespace {

using Routine = SYSV_ROUTINE int(int);

constexpr int kCallers = 4;
#ifdef _WIN32
// Under Wine every suspension and context read of the hold is a round trip to its server: about a quarter
// of a second per enable/disable pair, where Linux takes well under a millisecond.
constexpr int kRounds = 50;
#else
constexpr int kRounds = 500;
#endif

const struct Shape {
    const char* name;
    Routine* routine;
} kShapes[] = {
    {"first instruction 1 byte, straight", StraightFirst1},  {"first instruction 2 bytes, straight", StraightFirst2},
    {"first instruction 5 bytes, straight", StraightFirst5}, {"first instruction 1 byte, looping", LoopingFirst1},
    {"first instruction 2 bytes, looping", LoopingFirst2},   {"first instruction 5 bytes, looping", LoopingFirst5},
};

// The detour runs the target's own code through the trampoline, as the system's detours do.
const Hook* g_hook = nullptr;
SYSV_ROUTINE int CallThroughTrampoline(int value)
{
    return reinterpret_cast<Routine*>(g_hook->GetTrampoline())(value) + 1;
}

struct CallerTally {
    std::atomic<long> unpatched{0};  // x + 1
    std::atomic<long> detoured{0};  // x + 2
    std::atomic<long> wrong{0};
};

void CallUntil(Routine* routine, const std::atomic<bool>& stop, CallerTally& tally)
{
    for (int value = 0; !stop.load(std::memory_order_relaxed); value = (value + 1) & 0xFFFF) {
        const int result = routine(value);
        (result == value + 1 ? tally.unpatched : result == value + 2 ? tally.detoured : tally.wrong).fetch_add(1);
    }
}

// Puts the hook in place until every caller has gone through the detour once more.
bool EnableUntilEveryCallerIsDetoured(Hook& hook, const std::array<CallerTally, kCallers>& tallies)
{
    std::array<long, kCallers> before{};
    for (int i = 0; i < kCallers; ++i) before[i] = tallies[i].detoured.load();
    if (hook.EnableOrRefuse() != HookRefusal::None) return false;
    for (int i = 0; i < kCallers; ++i) {
        while (tallies[i].detoured.load() == before[i]) std::this_thread::yield();
    }
    return hook.Disable() == HookRefusal::None;
}

TEST(HookConcurrency, CallsStayRightWhileHooksComeAndGo)
{
    for (const Shape& shape : kShapes) {
        SCOPED_TRACE(shape.name);
        void* target = reinterpret_cast<void*>(shape.routine);
        const kv::test::Bytes original = kv::test::BytesAt(target, 32);
        Hook hook(target, reinterpret_cast<void*>(&CallThroughTrampoline));
        g_hook = &hook;

        std::atomic<bool> stop{false};
        std::array<CallerTally, kCallers> tallies;
        std::vector<std::thread> callers;
        for (CallerTally& tally : tallies)
            callers.emplace_back(CallUntil, shape.routine, std::cref(stop), std::ref(tally));
        int round = 0;
        HookRefusal refusal = HookRefusal::None;
        while (round < kRounds && (refusal = hook.EnableOrRefuse()) == HookRefusal::None &&
               hook.Disable() == HookRefusal::None)
            ++round;
        const bool everyCallerDetoured = EnableUntilEveryCallerIsDetoured(hook, tallies);
        stop = true;
        for (std::thread& caller : callers) caller.join();

        long unpatched = 0, detoured = 0, wrong = 0;
        for (const CallerTally& tally : tallies) {
            unpatched += tally.unpatched;
            detoured += tally.detoured;
            wrong += tally.wrong;
        }
        std::printf("[ rounds   ] %s: %d rounds, %d callers, %ld calls: %ld unpatched, %ld detoured, %ld wrong\n",
                    shape.name, round, kCallers, unpatched + detoured + wrong, unpatched, detoured, wrong);
        EXPECT_EQ(round, kRounds) << kv::patch::DescribeRefusal(refusal);
        EXPECT_TRUE(everyCallerDetoured);
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(hook.enabled, 0);
        EXPECT_EQ(kv::test::BytesAt(target, 32), original);
    }
    g_hook = nullptr;
}

// Two threads each patch and restore their own routine, the two routines lying in one page: one's
// restored page protection must never land while the other still writes. Each checks its routine's
// result between rounds, detoured and not.
SYSV_ROUTINE int AddTen(int value)
{
    return value + 10;
}

TEST(HookConcurrency, NeighbouringRoutinesPatchedFromTwoThreads)
{
#ifdef __SANITIZE_THREAD__
    // The patcher waiting for the patch lock sits in ThreadSanitizer's lock bookkeeping, and the other's
    // hold signal interrupts it there: the handler's atomics then re-enter that bookkeeping half done.
    GTEST_SKIP() << "the hold signal cannot interrupt ThreadSanitizer's own lock bookkeeping";
#endif
    Routine* const routines[] = {StraightFirst1, StraightFirst2};
    const auto page = [](Routine* routine) { return reinterpret_cast<std::uintptr_t>(routine) >> 12; };
    ASSERT_EQ(page(routines[0]), page(routines[1])) << "the fixture routines must share a page";

    std::atomic<int> wrong{0};
    HookRefusal refusals[2] = {HookRefusal::None, HookRefusal::None};
    std::vector<std::thread> patchers;
    for (int i = 0; i < 2; ++i) {
        patchers.emplace_back([&, i] {
            Routine* const routine = routines[i];
            Hook hook(reinterpret_cast<void*>(routine), reinterpret_cast<void*>(&AddTen));
            for (int round = 0; round < kRounds; ++round) {
                if ((refusals[i] = hook.EnableOrRefuse()) != HookRefusal::None || hook.Disable() != HookRefusal::None)
                    return;
                if (routine(round) != round + 1) wrong.fetch_add(1);
                if ((refusals[i] = hook.EnableOrRefuse()) != HookRefusal::None) return;
                if (routine(round) != round + 10) wrong.fetch_add(1);
                hook.Disable();
            }
        });
    }
    for (std::thread& patcher : patchers) patcher.join();
    std::printf("[ rounds   ] 2 threads x %d rounds of two enables and disables: %d wrong, refused: \"%s\" \"%s\"\n",
                kRounds, wrong.load(), kv::patch::DescribeRefusal(refusals[0]),
                kv::patch::DescribeRefusal(refusals[1]));
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(refusals[0], HookRefusal::None);
    EXPECT_EQ(refusals[1], HookRefusal::None);
}

}  // namespace
