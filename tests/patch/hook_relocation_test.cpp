// Instruction-relative code among the taken bytes keeps its meaning when run from the trampoline.
#include "hook_test_support.h"
#include "patch/hook.h"
#include "patch/trampoline.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace kv::patch;

// Fixtures in the System V convention, each named after the relative instructions it begins with.
extern "C" SYSV_ROUTINE int RelocBranchesAndRip(int);
extern "C" SYSV_ROUTINE int RelocBranchesOnly(int);
extern "C" SYSV_ROUTINE int RelocShortJumpOverPadding(int);
extern "C" SYSV_ROUTINE int RelocJumpToTakenEnd(int);
extern "C" SYSV_ROUTINE int RelocJcc32(int);
extern "C" SYSV_ROUTINE int RelocInternalForward(int);
extern "C" SYSV_ROUTINE int RelocInternalLoop(int);

namespace {

using kv::test::Bytes;
using kv::test::BytesAt;
// The fixtures are written for the System V convention; so are calls through their copies.
using Routine = SYSV_ROUTINE int(int);

// The detour for every case. A patched routine returning 12345 for input 1 shows the patch led
// here.
SYSV_ROUTINE int Marker(int)
{
    return 12345;
}

// Holds negative, zero and positive values, so sign branches such as js go both ways.
constexpr int kInputs[] = {-3, 0, 1, 2, 3, 7, 10, 12};

// length is the number of bytes the Hook is expected to take. memoryOperand marks an
// instruction-relative memory operand among them, and refersOutside decides whether the 32-bit
// reach of the trampoline is checked.
struct RelocationCase {
    const char* name;
    Routine* routine;
    int length;
    bool memoryOperand;
    bool refersOutside = true;  // some relative operand or branch leads out of the taken bytes
};
const RelocationCase kCases[] = {
    {"js rel8, lea [rip], call rel32", RelocBranchesAndRip, 16, true},
    {"js rel8, call rel32", RelocBranchesOnly, 14, false},
    {"jmp rel8 over int3 padding", RelocShortJumpOverPadding, 14, false},
    {"jmp rel32 to the first byte not taken", RelocJumpToTakenEnd, 14, false},
    {"jge rel32", RelocJcc32, 14, false},
    {"js rel8 and jmp rel8 among the taken bytes", RelocInternalForward, 14, false},
    {"jnz rel8 back among the taken bytes", RelocInternalLoop, 16, false, false},
};

void ExpectSameResults(Routine* original, const std::vector<int>& expected)
{
    for (std::size_t i = 0; i < std::size(kInputs); ++i) EXPECT_EQ(original(kInputs[i]), expected[i]) << kInputs[i];
}

std::vector<int> ResultsOf(Routine* routine)
{
    std::vector<int> results;
    for (int input : kInputs) results.push_back(routine(input));
    return results;
}

TEST(HookRelocation, TrampolineGivesTheUnpatchedResults)
{
    for (const RelocationCase& c : kCases) {
        SCOPED_TRACE(c.name);
        void* target = reinterpret_cast<void*>(c.routine);
        const Bytes original = BytesAt(target, 32);
        const std::vector<int> expected = ResultsOf(c.routine);

        Hook hook(target, reinterpret_cast<void*>(&Marker));
        EXPECT_EQ(hook.length, c.length);
        ASSERT_EQ(hook.EnableOrRefuse(), HookRefusal::None);
        // Checked only when something refers outside the taken bytes; then the trampoline's rel32
        // operands must still reach their targets.
        const auto distance =
            reinterpret_cast<std::intptr_t>(hook.GetTrampoline()) - reinterpret_cast<std::intptr_t>(target);
        if (c.refersOutside) {
            EXPECT_LT(std::llabs(distance), std::int64_t{1} << 31) << "placed beyond the reach of 32-bit displacements";
        }
        EXPECT_EQ(c.routine(1), 12345);
        ExpectSameResults(reinterpret_cast<Routine*>(hook.GetTrampoline()), expected);

        ASSERT_EQ(hook.Disable(), HookRefusal::None);
        EXPECT_EQ(BytesAt(target, 32), original);
        ExpectSameResults(c.routine, expected);
    }
}

TEST(HookRelocation, NearTrampolineWidensShortBranchesAndRebasesDisplacements)
{
    auto* target = reinterpret_cast<std::uint8_t*>(RelocBranchesAndRip);
    Hook hook(target, reinterpret_cast<void*>(&Marker));
    ASSERT_EQ(hook.EnableOrRefuse(), HookRefusal::None);
    const auto* trampoline = static_cast<const std::uint8_t*>(hook.GetTrampoline());
    // The absolute address a rel32 at relativeAt in the trampoline leads to, counted from next,
    // the offset of the following instruction. original does the same over the saved bytes.
    const auto destination = [&](int relativeAt, int next) {
        std::int32_t relative;
        std::memcpy(&relative, trampoline + relativeAt, 4);
        return trampoline + next + relative;
    };
    const auto original = [&](int relativeAt, int next) {
        std::int32_t relative;
        std::memcpy(&relative, hook.savedBytes + relativeAt, 4);
        return target + next + relative;
    };
    // test edi, edi | js rel8 -> jcc rel32 (6) | lea rdx, [rip + d32] (7) | the call as a push of the
    // target's return address (20) and jmp rel32 (5) | jump back
    EXPECT_EQ(BytesAt(trampoline, 4), (Bytes{0x85, 0xFF, 0x0F, 0x88}));
    // The widened jcc must reach the original js target: the four-byte head plus its rel8.
    EXPECT_EQ(destination(4, 8), target + 4 + static_cast<std::int8_t>(hook.savedBytes[3]));
    EXPECT_EQ(BytesAt(trampoline + 8, 3), (Bytes{0x48, 0x8D, 0x15}));
    EXPECT_EQ(destination(11, 15), original(7, 11));
    // target + 16 is the first byte not taken. The call's emulated push stores it as two 32-bit
    // halves, low at offset 23 and high at offset 31.
    const auto returnAddress = reinterpret_cast<std::uint64_t>(target + 16);
    std::uint32_t low, high;
    std::memcpy(&low, trampoline + 23, 4);
    std::memcpy(&high, trampoline + 31, 4);
    EXPECT_EQ(BytesAt(trampoline + 15, 8), (Bytes{0x48, 0x8D, 0x64, 0x24, 0xF8, 0xC7, 0x04, 0x24}));
    EXPECT_EQ(BytesAt(trampoline + 27, 4), (Bytes{0xC7, 0x44, 0x24, 0x04}));
    EXPECT_EQ((std::uint64_t{high} << 32) | low, returnAddress);
    EXPECT_EQ(trampoline[35], 0xE9);
    EXPECT_EQ(destination(36, 40), original(12, 16));
    // After the 40 bytes of relocated code, an absolute jump resumes the routine at target + 16.
    EXPECT_EQ(BytesAt(trampoline + 40, 14), kv::test::AbsoluteJumpTo(target + 16));
    ASSERT_EQ(hook.Disable(), HookRefusal::None);
}

// A trampoline beyond 32-bit reach of everything its code refers to: branches take their absolute
// forms, and a memory operand cannot be placed there at all.
TEST(HookRelocation, FarTrampolineUsesAbsoluteBranches)
{
    const auto anchor = reinterpret_cast<std::uintptr_t>(RelocBranchesOnly);
    // 16 GiB, far beyond the 2 GiB a 32-bit displacement can reach from the fixtures.
    constexpr std::uintptr_t kFar = std::uintptr_t{16} << 30;
    auto* block = static_cast<std::uint8_t*>(
        kv::patch::AllocExecutableWithin(anchor + kFar, anchor + 4 * kFar, 4096, anchor + kFar));
    if (block == nullptr) GTEST_SKIP() << "no free address space 16 GiB above the code";

    for (const RelocationCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const auto origin = reinterpret_cast<std::uintptr_t>(c.routine);
        const Bytes taken = BytesAt(reinterpret_cast<void*>(c.routine), c.length);
        kv::patch::TakenCode code;
        ASSERT_EQ(kv::patch::AnalyzeTakenCode(taken.data(), c.length, origin, code), kv::patch::TakeRefusal::None);
        kv::patch::TrampolineMap map;
        const std::size_t size = kv::patch::WriteTrampoline(code, taken.data(), block, map);
        // A size of 0 means WriteTrampoline wrote nothing usable: a memory operand is expected to
        // be refused so far away.
        if (c.memoryOperand) {
            EXPECT_EQ(size, 0u);
            continue;
        }
        ASSERT_GT(size, 0u);
        EXPECT_LE(size, kv::patch::TrampolineCapacity(code));
        // Runs the block directly; its jump back enters the original routine, which is not patched
        // here.
        ExpectSameResults(reinterpret_cast<Routine*>(block), ResultsOf(c.routine));
    }
    FreeExecutable(block);
}

TEST(HookRelocation, ReachCoversEveryReferenceAndTheTarget)
{
    const auto origin = reinterpret_cast<std::uintptr_t>(RelocBranchesAndRip);
    const Bytes taken = BytesAt(reinterpret_cast<void*>(RelocBranchesAndRip), 16);
    kv::patch::TakenCode code;
    ASSERT_EQ(kv::patch::AnalyzeTakenCode(taken.data(), 16, origin, code), kv::patch::TakeRefusal::None);
    EXPECT_TRUE(code.hasRipOperand);
    std::uintptr_t lowest = 0, highest = 0;
    // Gives the range of trampoline addresses from which every reference and the target stay
    // within 2^31 bytes, so the target itself lies inside it.
    ASSERT_TRUE(kv::patch::TrampolineReach(code, lowest, highest));
    EXPECT_LT(lowest, origin);
    EXPECT_GT(highest, origin);
    const std::uintptr_t span = std::uintptr_t{1} << 31;
    EXPECT_GE(lowest + span, code.highestReference);
    // The trampoline's last byte must also stay within reach of the lowest reference.
    EXPECT_LE(highest + kv::patch::TrampolineCapacity(code), code.lowestReference + span);

    // Fourteen 0x90 bytes refer to nothing, and for them TrampolineReach returns false.
    const Bytes plain(14, 0x90);
    ASSERT_EQ(kv::patch::AnalyzeTakenCode(plain.data(), 14, origin, code), kv::patch::TakeRefusal::None);
    EXPECT_FALSE(kv::patch::TrampolineReach(code, lowest, highest));
}

}  // namespace
