// The hook record: what it takes, what EnableOrRefuse and Disable write, and what they refuse.
#include "hook_test_support.h"
#include "os/windows_api.h"
#include "patch/hook.h"
#include "patch/trampoline.h"
#include "support/lockable_code_page.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#ifndef _WIN32
#include <dlfcn.h>
#endif

using namespace kv::patch;

extern "C" SYSV_ROUTINE int HookLengths14(int);
extern "C" SYSV_ROUTINE int HookLengths16(int);
extern "C" SYSV_ROUTINE int HookLongestTake(int);

namespace {

using kv::patch::HookRefusal;
using kv::patch::TakeRefusal;
using kv::test::AbsoluteJumpTo;
using kv::test::Bytes;
using kv::test::BytesAt;
using kv::test::Concat;
using kv::test::ProtectionOf;
using kv::test::RuntimeRoutine;
using Routine = SYSV_ROUTINE int(int);

SYSV_ROUTINE int Negate(int value)
{
    return -value;
}
void* const kDetour = reinterpret_cast<void*>(&Negate);

struct TakeCase {
    const char* name;
    Routine* routine;
    int length;
};
const TakeCase kTakeCases[] = {
    {"lengths 5 5 1 1 1 1", HookLengths14, 14},
    {"lengths 2 4 7 3", HookLengths16, 16},
    {"13 one-byte and one 15-byte", HookLongestTake, 28},
};

TEST(Hook, TakesWholeInstructionsPatchesAndRestores)
{
    for (const TakeCase& c : kTakeCases) {
        SCOPED_TRACE(c.name);
        void* target = reinterpret_cast<void*>(c.routine);
        const Bytes original = BytesAt(target, 32);
        const int unpatched = c.routine(5);

        Hook hook(target, kDetour);
        EXPECT_EQ(hook.enabled, 0);
        EXPECT_EQ(hook.length, c.length);
        EXPECT_EQ(BytesAt(hook.savedBytes, c.length), BytesAt(target, c.length));
        EXPECT_EQ(hook.trampoline, nullptr);

        ASSERT_EQ(hook.EnableOrRefuse(), HookRefusal::None);
        EXPECT_EQ(hook.enabled, 1);
        // The jump, then the rest of the last instruction taken, as it was.
        const Bytes patched(original.begin() + 14, original.begin() + c.length);
        EXPECT_EQ(BytesAt(target, c.length), Concat({AbsoluteJumpTo(kDetour), patched}));
        // Nothing instruction-relative: the saved bytes and the jump back.
        const auto* resume = static_cast<std::uint8_t*>(target) + c.length;
        EXPECT_EQ(BytesAt(hook.GetTrampoline(), c.length + 14),
                  Concat({BytesAt(hook.savedBytes, c.length), AbsoluteJumpTo(resume)}));
        EXPECT_EQ(c.routine(5), -5);
        EXPECT_EQ(reinterpret_cast<Routine*>(hook.GetTrampoline())(5), unpatched);

        ASSERT_EQ(hook.Disable(), HookRefusal::None);
        EXPECT_EQ(hook.enabled, 0);
        EXPECT_EQ(BytesAt(target, 32), original);
        EXPECT_EQ(c.routine(5), unpatched);
    }
}

TEST(Hook, EnableTwiceKeepsOneTrampoline)
{
    Hook hook(reinterpret_cast<void*>(HookLengths14), kDetour);
    ASSERT_EQ(hook.EnableOrRefuse(), HookRefusal::None);
    void* const trampoline = hook.GetTrampoline();
    EXPECT_EQ(hook.EnableOrRefuse(), HookRefusal::None);
    EXPECT_EQ(hook.GetTrampoline(), trampoline);
    EXPECT_EQ(HookLengths14(1), -1);
    EXPECT_EQ(hook.Disable(), HookRefusal::None);
    EXPECT_EQ(hook.Disable(), HookRefusal::None);
    EXPECT_EQ(HookLengths14(1), 12);
}

TEST(Hook, AllZeroRecordDisablesAsANoOp)
{
    static Hook unbuilt;  // a zero-filled static, as an unloaded module's owner holds it
    const Bytes zeros(sizeof(Hook), 0);
    ASSERT_EQ(BytesAt(&unbuilt, sizeof(Hook)), zeros);
    EXPECT_EQ(unbuilt.Disable(), HookRefusal::None);
    EXPECT_EQ(BytesAt(&unbuilt, sizeof(Hook)), zeros);
    EXPECT_EQ(unbuilt.EnableOrRefuse(), HookRefusal::NotBuilt);  // nothing was taken, so nothing to patch
    EXPECT_EQ(BytesAt(&unbuilt, sizeof(Hook)), zeros);
}

// A detour may still be running the target's code through the trampoline when the patch comes out: it
// stays runnable, and the next EnableOrRefuse takes it up again.
TEST(Hook, DisableRetiresTheTrampolineAndEnableTakesItUpAgain)
{
    void* target = reinterpret_cast<void*>(HookLengths16);
    Hook hook(target, kDetour);
    const Bytes saved = BytesAt(hook.savedBytes, sizeof(hook.savedBytes));
    void* first = nullptr;
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(hook.EnableOrRefuse(), HookRefusal::None);
        if (round == 0) first = hook.GetTrampoline();
        EXPECT_EQ(hook.GetTrampoline(), first);
        EXPECT_EQ(HookLengths16(1), -1);
        ASSERT_EQ(hook.Disable(), HookRefusal::None);
        EXPECT_EQ(reinterpret_cast<Routine*>(hook.GetTrampoline())(1), 22);
        EXPECT_EQ(BytesAt(hook.savedBytes, sizeof(hook.savedBytes)), saved);
        EXPECT_EQ(BytesAt(target, hook.length), BytesAt(saved.data(), hook.length));
    }
}

TEST(Hook, TargetProtectionIsAsBefore)
{
    void* target = reinterpret_cast<void*>(HookLengths14);
    const DWORD before = ProtectionOf(target);
    EXPECT_EQ(before, PAGE_EXECUTE_READ);
    Hook hook(target, kDetour);
    ASSERT_EQ(hook.EnableOrRefuse(), HookRefusal::None);
    EXPECT_EQ(ProtectionOf(target), before);
    ASSERT_EQ(hook.Disable(), HookRefusal::None);
    EXPECT_EQ(ProtectionOf(target), before);
}

// Code that cannot run from a trampoline, or that a 14-byte patch would break.
TEST(Hook, RefusedTargetsAreLeftUntouched)
{
    const Bytes nops(16, 0x90);
    const Bytes body = {0x8D, 0x47, 0x01, 0x8D, 0x40, 0x01, 0x8D, 0x40, 0x01, 0x8D, 0x40, 0x01, 0x8D, 0x40, 0x01, 0xC3};
    const struct {
        const char* name;
        Bytes code;
        HookRefusal refusal;
    } cases[] = {
        {"return, then another routine",
         {0x31, 0xC0, 0xC3, 0x48, 0x89, 0xF8, 0x48, 0x01, 0xF0, 0x48, 0x01, 0xC8, 0xC3, 0x90},
         HookRefusal::RoutineEndsInPatch},
        {"jump out, then code", Concat({{0xE9, 0x00, 0x01, 0x00, 0x00, 0x48, 0x89, 0xF8}, nops}),
         HookRefusal::RoutineEndsInPatch},
        {"loop", Concat({{0xB9, 0x05, 0x00, 0x00, 0x00, 0xFF, 0xC0, 0xE2, 0x20}, nops}), HookRefusal::LoopBranch},
        {"jrcxz", Concat({{0xE3, 0x20}, nops}), HookRefusal::LoopBranch},
        {"jl back into the middle of an instruction",
         Concat({{0x31, 0xC0, 0xFF, 0xC0, 0x83, 0xF8, 0x0A, 0x7C, 0xF8}, nops}), HookRefusal::BranchIntoTakenBytes},
        {"jmp from after the taken bytes into them", Concat({body, {0xEB, 0xF4}}), HookRefusal::BranchIntoTakenBytes},
        {"xbegin after the taken bytes aborting into them", Concat({body, {0xC7, 0xF8, 0xF0, 0xFF, 0xFF, 0xFF}}),
         HookRefusal::BranchIntoTakenBytes},
        {"16-bit xbegin after the taken bytes aborting into them", Concat({body, {0x66, 0xC7, 0xF8, 0xF2, 0xFF}}),
         HookRefusal::BranchIntoTakenBytes},
        {"call to the next instruction", Concat({{0xE8, 0x00, 0x00, 0x00, 0x00, 0x58}, nops}),
         HookRefusal::BranchIntoTakenBytes},
        {"16-bit operand jump", Concat({{0x66, 0xE9, 0x00, 0x01}, nops}), HookRefusal::OperandSizeBranch},
        {"xbegin", Concat({{0xC7, 0xF8, 0x00, 0x01, 0x00, 0x00}, nops}), HookRefusal::RelativeTransaction},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RuntimeRoutine routine(c.code);
        const Bytes before = BytesAt(routine.address(), 32);
        Hook hook(routine.address(), kDetour);
        const Hook built = hook;
        EXPECT_EQ(hook.EnableOrRefuse(), c.refusal);
        EXPECT_EQ(BytesAt(routine.address(), 32), before);
        EXPECT_EQ(BytesAt(&hook, sizeof(hook)), BytesAt(&built, sizeof(built)));
    }
}

// Code after the taken bytes that comes back to their first byte, or past them, leaves the patch whole.
TEST(Hook, BranchesToTheEdgesOfThePatchAreTaken)
{
    const Bytes body = {0x8D, 0x47, 0x01, 0x8D, 0x40, 0x01, 0x8D, 0x40, 0x01, 0x8D, 0x40, 0x01, 0x8D, 0x40, 0x01, 0xC3};
    for (const Bytes& tail : {Bytes{0xEB, 0xEE}, Bytes{0xC7, 0xF8, 0xEA, 0xFF, 0xFF, 0xFF}, Bytes{0xEB, 0xFD}}) {
        RuntimeRoutine routine(Concat({body, tail}));
        Hook hook(routine.address(), kDetour);
        EXPECT_EQ(hook.EnableOrRefuse(), HookRefusal::None);
        EXPECT_EQ(hook.Disable(), HookRefusal::None);
    }
}

TEST(Hook, ReturnFollowedByPaddingIsTaken)
{
    RuntimeRoutine routine(Concat({{0x8D, 0x47, 0x07, 0xC3}, Bytes(12, 0xCC)}));  // lea eax, [rdi + 7]; ret
    Hook hook(routine.address(), kDetour);
    ASSERT_EQ(hook.EnableOrRefuse(), HookRefusal::None);
    EXPECT_EQ(routine.As<Routine>()(3), -3);
    EXPECT_EQ(reinterpret_cast<Routine*>(hook.GetTrampoline())(3), 10);
    EXPECT_EQ(hook.Disable(), HookRefusal::None);
}

TEST(Hook, TargetChangedSinceBuildIsRefused)
{
    RuntimeRoutine routine(Concat({{0x8D, 0x47, 0x07, 0xC3}, Bytes(12, 0xCC)}));
    Hook hook(routine.address(), kDetour);
    routine.address()[2] = 0x08;
    EXPECT_EQ(hook.EnableOrRefuse(), HookRefusal::TargetChanged);
    EXPECT_EQ(routine.address()[0], 0x8D);
}

TEST(Hook, MeasuresOutsideTheRecordAreRefused)
{
    kv::patch::TakenCode taken;
    const Bytes code(40, 0x90);
    EXPECT_EQ(kv::patch::AnalyzeTakenCode(code.data(), 13, 0x1000, taken), TakeRefusal::BadLength);
    EXPECT_EQ(kv::patch::AnalyzeTakenCode(code.data(), 33, 0x1000, taken), TakeRefusal::BadLength);
    // A 5-byte instruction cut by the measure's end.
    const Bytes cut = {0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0xB8, 0x01, 0x00, 0x00, 0x00};
    EXPECT_EQ(kv::patch::AnalyzeTakenCode(cut.data(), 14, 0x1000, taken), TakeRefusal::BadLength);
}

// Code whose protection cannot be changed: EnableOrRefuse refuses and leaves the code and its
// protection alone.
void ExpectRefusedOnReadOnlyCode(void* target, const Bytes& code)
{
    Hook hook(target, kDetour);
    EXPECT_EQ(hook.length, 14);
    EXPECT_EQ(hook.EnableOrRefuse(), HookRefusal::TargetNotWritable);
    EXPECT_EQ(hook.enabled, 0);
    EXPECT_EQ(hook.trampoline, nullptr);
    EXPECT_EQ(BytesAt(target, 32), code);
    EXPECT_EQ(ProtectionOf(target), PAGE_READONLY);
}

#ifdef _WIN32
// Code in a read-only view of a section: Windows refuses to make it writable.
TEST(Hook, FailedProtectionChangeIsRefused)
{
    HANDLE section = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_EXECUTE_READWRITE, 0, 4096, nullptr);
    ASSERT_NE(section, nullptr);
    void* writable = MapViewOfFile(section, FILE_MAP_WRITE, 0, 0, 4096);
    ASSERT_NE(writable, nullptr);
    const Bytes code = BytesAt(reinterpret_cast<void*>(HookLengths14), 32);
    std::memcpy(writable, code.data(), code.size());
    void* target = MapViewOfFile(section, FILE_MAP_READ, 0, 0, 4096);
    ASSERT_NE(target, nullptr);

    ExpectRefusedOnReadOnlyCode(target, code);

    UnmapViewOfFile(target);
    UnmapViewOfFile(writable);
    CloseHandle(section);
}
#else
// Code in a shared mapping of a file opened read-only: the kernel refuses to make it writable.
TEST(Hook, FailedProtectionChangeIsRefused)
{
    const int file = memfd_create("hook-target", 0);
    ASSERT_GE(file, 0);
    const Bytes code = BytesAt(reinterpret_cast<void*>(HookLengths14), 32);
    ASSERT_EQ(write(file, code.data(), code.size()), static_cast<ssize_t>(code.size()));
    ASSERT_EQ(ftruncate(file, 4096), 0);
    const int readOnly = open(("/proc/self/fd/" + std::to_string(file)).c_str(), O_RDONLY);
    ASSERT_GE(readOnly, 0);
    void* target = mmap(nullptr, 4096, PROT_READ, MAP_SHARED, readOnly, 0);
    ASSERT_NE(target, MAP_FAILED);

    ExpectRefusedOnReadOnlyCode(target, code);

    munmap(target, 4096);
    close(readOnly);
    close(file);
}
#endif

// Code locked against writes while the patch is in place: Disable says so and leaves the patch and the
// hook as they were, and takes the patch out once the code may be written again.
// The detour lives in a library of its own: while the patch stays in place the target still jumps into
// it, so that library outlives its last unload.
TEST(Hook, DisableOnCodeLockedAgainstWritesKeepsThePatchAndItsDetoursLibrary)
{
#ifdef _WIN32
    const HMODULE library = LoadLibraryA(OS_FIXTURE_PATH);
    ASSERT_NE(library, nullptr);
    void* const detour = reinterpret_cast<void*>(GetProcAddress(library, "FixtureFunction"));
    const auto unload = [library] { FreeLibrary(library); };
#else
    void* const library = dlopen(OS_FIXTURE_PATH, RTLD_NOW);
    ASSERT_NE(library, nullptr) << dlerror();
    void* const detour = dlsym(library, "FixtureFunction");
    const auto unload = [library] { dlclose(library); };
#endif
    const Bytes code = BytesAt(reinterpret_cast<void*>(HookLengths14), 32);
    kv::test::LockableCodePage page(code.data(), code.size());
    ASSERT_NE(page.address(), nullptr);
    Hook hook(page.address(), detour);
    ASSERT_EQ(hook.EnableOrRefuse(), HookRefusal::None);
    const Bytes patched = BytesAt(page.address(), 32);

    ASSERT_TRUE(page.Lock());
    EXPECT_EQ(hook.Disable(), HookRefusal::TargetNotWritable);
    EXPECT_EQ(hook.enabled, 1);
    EXPECT_EQ(BytesAt(page.address(), 32), patched);
    unload();
    EXPECT_NE(GetModuleHandleA("OsFixture.dll"), nullptr) << "the detour's library must stay loaded";

    ASSERT_TRUE(page.Unlock());
    EXPECT_EQ(hook.Disable(), HookRefusal::None);
    EXPECT_EQ(hook.enabled, 0);
    EXPECT_EQ(BytesAt(page.address(), 32), code);
}

}  // namespace
