// An exception thrown through a detoured routine whose taken bytes end in a call: the callee runs from
// the trampoline's copy of that call, and the exception must unwind through the routine's own frame
// (Linux: .eh_frame; Windows: .pdata) to the caller. A return address inside the trampoline, which no
// unwind information describes, would end the process instead.
#include "patch/hook.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace kv::patch;

extern "C" {
// Returns the thrower's result plus its argument; the thrower is called through a pointer.
int CallsThrower(int value);
int (*g_thrower)(int) = nullptr;
}

// push rbx (1) | sub rsp, n (4) | mov ebx, first argument (2) | nop (1) | call [rip + g_thrower] (6):
// the call is the fourteenth byte's instruction, the last one taken.
#ifdef _WIN32
asm(R"(
    .text
    .globl CallsThrower
    .def CallsThrower; .scl 2; .type 32; .endef
    .p2align 4
CallsThrower:
    .seh_proc CallsThrower
    push %rbx
    .seh_pushreg %rbx
    sub $32, %rsp
    .seh_stackalloc 32
    .seh_endprologue
    mov %ecx, %ebx
    nop
    call *g_thrower(%rip)
    add %ebx, %eax
    add $32, %rsp
    pop %rbx
    ret
    .seh_endproc
)");
#else
asm(R"(
    .text
    .globl CallsThrower
    .type CallsThrower, @function
    .p2align 4
CallsThrower:
    .cfi_startproc
    push %rbx
    .cfi_def_cfa_offset 16
    .cfi_offset %rbx, -16
    sub $16, %rsp
    .cfi_def_cfa_offset 32
    mov %edi, %ebx
    nop
    call *g_thrower(%rip)
    add %ebx, %eax
    add $16, %rsp
    .cfi_def_cfa_offset 16
    pop %rbx
    .cfi_def_cfa_offset 8
    ret
    .cfi_endproc
    .size CallsThrower, .-CallsThrower
)");
#endif

namespace {

int DoubleOrThrow(int value)
{
    if (value < 0) throw std::runtime_error("negative");
    return value * 2;
}

const Hook* g_hook = nullptr;
int AddThousandThroughTrampoline(int value)
{
    return reinterpret_cast<int (*)(int)>(g_hook->GetTrampoline())(value) + 1000;
}

TEST(HookUnwind, ExceptionFromACallAmongTheTakenBytesReachesTheCaller)
{
    g_thrower = &DoubleOrThrow;
    Hook hook(reinterpret_cast<void*>(&CallsThrower), reinterpret_cast<void*>(&AddThousandThroughTrampoline));
    g_hook = &hook;
    ASSERT_EQ(hook.length, 14);
    ASSERT_EQ(hook.EnableOrRefuse(), HookRefusal::None);
    EXPECT_EQ(CallsThrower(5), 1015);
    bool caught = false;
    try {
        CallsThrower(-1);
    } catch (const std::runtime_error& error) {
        caught = std::string(error.what()) == "negative";
    }
    EXPECT_TRUE(caught);
    EXPECT_EQ(CallsThrower(7), 1021);
    ASSERT_EQ(hook.Disable(), HookRefusal::None);
    EXPECT_EQ(CallsThrower(5), 15);
    g_hook = nullptr;
}

}  // namespace
