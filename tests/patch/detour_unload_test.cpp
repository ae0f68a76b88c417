// Unloading the library that holds a detour while another thread is still inside it, as the game unloads
// the plugin while its own threads run: the detour is disabled, the unload waits until no thread can
// be in it, and the library goes. A thread caught at the thunk's first instruction, at its last (the
// return), or inside a call the member made, must finish before the library is unmapped; if the wait
// let it through, the thread would run code that is no longer there and the test process would crash.
#include "hook_test_support.h"
#include "os/function_extent.h"
#include "os/thread_hold.h"
#include "patch/detour_exit.h"
#include "patch/hook.h"
#include "patch/instruction_length.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <csetjmp>
#include <csignal>
#include <dlfcn.h>
#include <ucontext.h>
#endif

using namespace kv::patch;

// Where a staged thread goes when the thunk returns: the stack realigned as at a call, then the test's
// own way out of the staging.
extern "C" [[noreturn]] void LeaveStagedCall();
asm(R"(
    .text
    .globl LeaveStagedCall
    .p2align 4
LeaveStagedCall:
    and $-16, %rsp
    sub $32, %rsp
    call LeaveStagedCallHere
    ud2
)");

namespace {

using namespace std::chrono_literals;

// The target: takes 14 bytes of one-byte and two-byte instructions, returns its argument plus one.
kv::test::Bytes TargetCode()
{
#ifdef _WIN32
    kv::test::Bytes code = {0x89, 0xC8};  // mov eax, ecx
#else
    kv::test::Bytes code = {0x89, 0xF8};  // mov eax, edi
#endif
    code.insert(code.end(), 12, 0x90);
    code.insert(code.end(), {0x83, 0xC0, 0x01, 0xC3});  // add eax, 1; ret
    return code;
}
using Target = int(int);

// How long a paused member or a staged thread waits before it goes on by itself: long enough that an
// unload that does not wait for it is over by then.
constexpr auto kGoOnAfter = 500ms;

std::atomic<bool> g_paused{false};
void PauseInMember()
{
    g_paused = true;
    std::this_thread::sleep_for(kGoOnAfter);
}

class FixtureLibrary {
public:
    FixtureLibrary()
    {
#ifdef _WIN32
        handle_ = LoadLibraryA(KV_UNLOAD_FIXTURE);
        bind_ = reinterpret_cast<BindFunction*>(GetProcAddress(static_cast<HMODULE>(handle_), "BindFixtureDetour"));
#else
        handle_ = dlopen(KV_UNLOAD_FIXTURE, RTLD_NOW | RTLD_LOCAL);
        bind_ = reinterpret_cast<BindFunction*>(dlsym(handle_, "BindFixtureDetour"));
#endif
    }
    ~FixtureLibrary()
    {
        Unload();
    }

    bool Loaded() const
    {
        return bind_ != nullptr;
    }
    void* Bind(const Hook* hook, void (*pause)()) const
    {
        return bind_(hook, pause);
    }
    void Unload()
    {
        if (handle_ == nullptr) return;
#ifdef _WIN32
        FreeLibrary(static_cast<HMODULE>(handle_));
#else
        dlclose(handle_);
#endif
        handle_ = nullptr;
    }

private:
    using BindFunction = void*(const Hook*, void (*)());
    void* handle_ = nullptr;
    BindFunction* bind_ = nullptr;
};

// The thunk's last instruction: the last return found decoding it from its first byte.
std::uintptr_t ThunkReturn(const void* thunk)
{
    kv::os::CodeExtent extent;
    if (!kv::os::FunctionExtent(thunk, extent)) return 0;
    std::uintptr_t lastReturn = 0;
    for (std::uintptr_t at = extent.begin; at < extent.end;) {
        if (*reinterpret_cast<const std::uint8_t*>(at) == 0xC3) lastReturn = at;
        at += static_cast<std::uintptr_t>(GetInstructionLength(reinterpret_cast<const std::uint8_t*>(at)));
    }
    return lastReturn;
}

#ifdef _WIN32

extern "C" [[noreturn]] void LeaveStagedCallHere()
{
    ExitThread(0);
}

// A thread stopped exactly at `position` of the thunk, as if it had just come through the patched jump
// (at the first instruction) or were about to return (at the return), its return address leading out
// of the staging. It goes on by itself after kGoOnAfter.
class StagedCall {
public:
    explicit StagedCall(std::uintptr_t position)
    {
        thread_ = CreateThread(
            nullptr, 0, [](void*) -> DWORD { return 0; }, nullptr, CREATE_SUSPENDED, nullptr);
        CONTEXT context{};
        context.ContextFlags = CONTEXT_FULL;
        GetThreadContext(thread_, &context);
        const std::uintptr_t stack = ((context.Rsp - 512) & ~std::uintptr_t{15}) - 8;
        *reinterpret_cast<std::uintptr_t*>(stack) = reinterpret_cast<std::uintptr_t>(&LeaveStagedCall);
        context.Rsp = stack;
        context.Rip = position;
        context.Rcx = 5;
        SetThreadContext(thread_, &context);
        resumer_ = std::thread([this] {
            std::this_thread::sleep_for(kGoOnAfter);
            ResumeThread(thread_);
        });
    }
    void WaitUntilStaged() {}
    bool Finish()
    {
        resumer_.join();
        const bool finished = WaitForSingleObject(thread_, 10000) == WAIT_OBJECT_0;
        CloseHandle(thread_);
        return finished;
    }

private:
    HANDLE thread_;
    std::thread resumer_;
};

#else

// Linux: the staged thread raises a signal (a breakpoint trap: sanitizer runtimes run the handler of a
// synchronous signal at once, with the real saved context) whose handler waits, the hold signal blocked, until the
// unload's hold has sent that signal; it then returns into `position` with the hold signal unblocked, so
// that the hold finds the thread exactly there. Without a hold it goes on by itself after kGoOnAfter.
std::uintptr_t g_stagePosition = 0;
std::atomic<bool> g_staged{false};
sigjmp_buf g_leaveStage;

extern "C" [[noreturn]] void LeaveStagedCallHere()
{
    siglongjmp(g_leaveStage, 1);
}

void OnStageSignal(int, siginfo_t*, void* raw)
{
    auto* context = static_cast<ucontext_t*>(raw);
    g_staged = true;
    const auto deadline = std::chrono::steady_clock::now() + kGoOnAfter;
    for (sigset_t pending; std::chrono::steady_clock::now() < deadline;) {
        sigpending(&pending);
        if (sigismember(&pending, SIGSYS)) break;
        struct timespec pause {
            0, 100000
        };
        nanosleep(&pause, nullptr);
    }
    // Within the red zone of the interrupted code, which the kernel left below its stack pointer.
    greg_t* registers = context->uc_mcontext.gregs;
    const std::uintptr_t stack = ((static_cast<std::uintptr_t>(registers[REG_RSP]) - 64) & ~std::uintptr_t{15}) - 8;
    *reinterpret_cast<std::uintptr_t*>(stack) = reinterpret_cast<std::uintptr_t>(&LeaveStagedCall);
    registers[REG_RSP] = static_cast<greg_t>(stack);
    registers[REG_RIP] = static_cast<greg_t>(g_stagePosition);
    registers[REG_RDI] = 5;
    sigdelset(&context->uc_sigmask, SIGSYS);
}

class StagedCall {
public:
    explicit StagedCall(std::uintptr_t position)
    {
        g_stagePosition = position;
        g_staged = false;
        struct sigaction action {};
        action.sa_sigaction = OnStageSignal;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        sigaddset(&action.sa_mask, SIGSYS);
        sigaction(SIGTRAP, &action, nullptr);
        thread_ = std::thread([this] {
            running_ = true;
            while (!go_) std::this_thread::yield();
            if (sigsetjmp(g_leaveStage, 1) == 0) __asm__ volatile("int3");
            finished_ = true;
        });
        // Held once before it is staged (once it runs, past the start of a thread, which blocks every
        // signal): the hold then knows it takes the hold signal, and keeps signalling it while it blocks
        // the signal in the staging handler.
        while (!running_) std::this_thread::yield();
        {
            const kv::os::ThreadHold hold;
        }
        go_ = true;
    }
    void WaitUntilStaged()
    {
        while (!g_staged) std::this_thread::yield();
    }
    bool Finish()
    {
        thread_.join();
        return finished_;
    }

private:
    std::thread thread_;
    std::atomic<bool> running_{false};
    std::atomic<bool> go_{false};
    std::atomic<bool> finished_{false};
};

#endif

// Under ThreadSanitizer a signal that arrives while the runtime is inside another signal's handling is
// queued by the runtime and delivered later, outside the staging handler: the hold then finds the staged
// thread in the runtime rather than at its position in the thunk, lets the unload go on, and the thread
// runs into the unmapped library afterwards. The staging, not the wait, is what cannot work there; the
// caller caught inside the member still runs under ThreadSanitizer.
#ifdef __SANITIZE_THREAD__
#define SKIP_STAGED_CALLS_UNDER_TSAN()                                                                                 \
    GTEST_SKIP() << "ThreadSanitizer delivers the hold signal after the staging handler has left"
#else
#define SKIP_STAGED_CALLS_UNDER_TSAN() static_cast<void>(0)
#endif

class DetourUnload : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(library_.Loaded());
        target_ = routine_.As<Target>();
        thunk_ = library_.Bind(&hook_, &PauseInMember);
        hook_ = Hook(routine_.address(), thunk_);
        ASSERT_EQ(hook_.EnableOrRefuse(), HookRefusal::None);
    }

    // Disables the hook, waits as the plugin's unload does, and unloads the fixture.
    void Unload()
    {
        ASSERT_EQ(hook_.Disable(), HookRefusal::None);
        kv::patch::WaitForDetourCallsToLeave({&hook_});
        library_.Unload();
    }

    FixtureLibrary library_;
    kv::test::RuntimeRoutine routine_{TargetCode()};
    Target* target_ = nullptr;
    void* thunk_ = nullptr;
    Hook hook_{};
};

TEST_F(DetourUnload, CallerInsideAMemberCallOutOfTheLibrary)
{
    g_paused = false;
    int result = 0;
    std::thread caller([&] { result = target_(5); });
    while (!g_paused) std::this_thread::yield();
    Unload();
    caller.join();
    EXPECT_EQ(result, 7);
}

TEST_F(DetourUnload, CallerAtTheThunksFirstInstruction)
{
    SKIP_STAGED_CALLS_UNDER_TSAN();
    library_.Bind(&hook_, nullptr);
    ASSERT_EQ(target_(5), 7);
    ASSERT_EQ(hook_.Disable(), HookRefusal::None);
    StagedCall staged(reinterpret_cast<std::uintptr_t>(thunk_));
    staged.WaitUntilStaged();
    kv::patch::WaitForDetourCallsToLeave({&hook_});
    library_.Unload();
    EXPECT_TRUE(staged.Finish());
}

TEST_F(DetourUnload, CallerAtTheThunksReturn)
{
    SKIP_STAGED_CALLS_UNDER_TSAN();
    library_.Bind(&hook_, nullptr);
    const std::uintptr_t thunkReturn = ThunkReturn(thunk_);
    ASSERT_NE(thunkReturn, 0u);
    ASSERT_EQ(hook_.Disable(), HookRefusal::None);
    StagedCall staged(thunkReturn);
    staged.WaitUntilStaged();
    kv::patch::WaitForDetourCallsToLeave({&hook_});
    library_.Unload();
    EXPECT_TRUE(staged.Finish());
}

}  // namespace
