// The engine's demo-launch and demo-stop routines, as the game's engine.dll has them: Microsoft x64
// code whose first bytes are those of the game build, working on the demo player through the engine
// object's function table (demo_routines.h). Bytes the assembler would encode differently are
// written out.
    .intel_syntax noprefix
    .text

// void HostDemoLaunch(DemoRoutineObject* self, const char* demoFile): drops the previous demo's
// actions, builds the action script's name in this frame and loads that script.
    .globl HostDemoLaunch
    .hidden HostDemoLaunch
    .type HostDemoLaunch, @function
    .p2align 4
HostDemoLaunch:
    mov qword ptr [rsp + 8], rbx
    mov qword ptr [rsp + 0x10], rsi
    mov qword ptr [rsp + 0x18], rdi
    push r14
    .byte 0x48, 0x81, 0xEC                          // sub rsp, 0x220: home area and a 512-byte name
    .long 0x220
    mov rax, qword ptr [rcx]
    .byte 0x48, 0x8B, 0xFA                          // mov rdi, rdx
    .byte 0x4C, 0x8B, 0xF1                          // mov r14, rcx
    call qword ptr [rax + 0x20]                     // self->PrepareLaunch()
    mov rcx, r14
    mov rdx, rdi
    lea r8, [rsp + 0x20]
    mov r9d, 0x200
    mov rax, qword ptr [r14]
    call qword ptr [rax + 0x28]                     // self->ScriptName(demo, name, 512)
    test al, al
    jz .Llaunch_done
    mov rcx, r14
    lea rdx, [rsp + 0x20]
    mov rax, qword ptr [r14]
    call qword ptr [rax + 0x38]                     // self->LoadActions(name)
.Llaunch_done:
    add rsp, 0x220
    pop r14
    mov rbx, qword ptr [rsp + 8]
    mov rsi, qword ptr [rsp + 0x10]
    mov rdi, qword ptr [rsp + 0x18]
    ret
    .size HostDemoLaunch, . - HostDemoLaunch

// void HostDemoStop(DemoRoutineObject* self): when self reports a demo playing, ends the playback
// (slot 4 of the playback object in g_hostDemoPlayback) and hands self's player slot (self + 8) to
// HostDemoStopped, which forgets the demo's actions.
    .globl HostDemoStop
    .hidden HostDemoStop
    .type HostDemoStop, @function
    .p2align 4
HostDemoStop:
    .byte 0x40, 0x53                                // push rbx (with a REX byte)
    .byte 0x48, 0x83, 0xEC, 0x30                    // sub rsp, 0x30
    mov rax, qword ptr [rcx]
    .byte 0x48, 0x8B, 0xD9                          // mov rbx, rcx
    call qword ptr [rax + 0x30]                     // self->IsPlaying()
    test al, al
    .byte 0x0F, 0x84                                // je rel32 .Lstop_done
    .long .Lstop_done - . - 4
    mov rcx, qword ptr [rip + g_hostDemoPlayback]
    mov qword ptr [rsp + 0x40], rsi
    movaps xmmword ptr [rsp + 0x20], xmm6
    mov rax, qword ptr [rcx]
    call qword ptr [rax + 0x20]                     // playback->End()
    lea rcx, [rbx + 8]
    call HostDemoStopped@PLT
    movaps xmm6, xmmword ptr [rsp + 0x20]
    mov rsi, qword ptr [rsp + 0x40]
.Lstop_done:
    add rsp, 0x30
    pop rbx
    ret
    .size HostDemoStop, . - HostDemoStop

// The playback object the stop routine ends: that of the demo player that started the current demo.
    .bss
    .p2align 3
    .globl g_hostDemoPlayback
    .hidden g_hostDemoPlayback
    .type g_hostDemoPlayback, @object
    .size g_hostDemoPlayback, 8
g_hostDemoPlayback:
    .zero 8

    .section .note.GNU-stack, "", @progbits
