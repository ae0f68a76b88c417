// The engine's sound routines (sound_routines.h), as the game's engine.dll has them: Microsoft x64
// code whose first bytes are those of the game build, the mixing itself done by C++ they call.
// Microsoft x64: arguments in rcx, rdx, r8, r9 (xmm1 for a float second argument), a 32-byte home
// area above the return address, rbx rbp rsi rdi r12-r15 xmm6-xmm15 kept, the stack 16-byte aligned
// at every call. Bytes the assembler would encode differently are written out.
#include "engine/sound/sound_layout.h"

    .intel_syntax noprefix
    .text

// uint8 HostSoundUpdate(SoundState* state, float frameTime): once per engine frame. With the mixer
// started and not paused, HostSoundMix advances the device and paints ahead of it, and the result
// is 1; otherwise nothing happens and the result is 0.
    .globl HostSoundUpdate
    .hidden HostSoundUpdate
    .type HostSoundUpdate, @function
    .p2align 4
HostSoundUpdate:
    .byte 0x40, 0x53                                // push rbx (with a REX byte)
    sub rsp, 0x40                                   // home area, xmm6's slot, alignment
    cmp byte ptr [rip + g_hostSoundStarted], 0      // 80 3D rel32 00
    .byte 0x48, 0x8B, 0xD9                          // mov rbx, rcx: the state
    movaps xmmword ptr [rsp + 0x30], xmm6
    movaps xmm6, xmm1                               // the frame time
    .byte 0x74, 0x2B                                // je .Lupdate_off: no device open
    cmp byte ptr [rip + g_hostSoundPaused], 0
    .byte 0x75, 0x22                                // jne .Lupdate_off
    mov rcx, rbx
    movaps xmm1, xmm6
    call HostSoundMix@PLT                           // HostSoundMix(state, frameTime)
    movaps xmm6, xmmword ptr [rsp + 0x30]
    mov al, 1
    add rsp, 0x40
    pop rbx
    ret
    .org HostSoundUpdate + 69, 0xCC                 // where both short jumps above land
.Lupdate_off:
    movaps xmm6, xmmword ptr [rsp + 0x30]
    xor eax, eax
    add rsp, 0x40
    pop rbx
    ret
    .size HostSoundUpdate, . - HostSoundUpdate

// void HostSoundPaint(int end, uint8 underwater): paints from g_hostPaintedTime up to end, one
// paint buffer's worth at a time: HostMixChannels fills the buffer from its first entry, the
// transfer routine hands it to the device, and only then does the counter move to the worth's end.
// Registers: ebx = end, r13d = painted so far, r15d = underwater, edi = samples painted (the result);
// [rsp + 0x20] = end of the current worth.
    .globl HostSoundPaint
    .hidden HostSoundPaint
    .type HostSoundPaint, @function
    .p2align 4
HostSoundPaint:
    .byte 0x48, 0x8B, 0xC4                          // mov rax, rsp: the caller's frame, to save into
    mov byte ptr [rax + 0x10], dl                   // underwater into the home area
    mov dword ptr [rax + 8], ecx                    // end into the home area
    push rbx
    .byte 0x48, 0x81, 0xEC                          // sub rsp, 0x60 (32-bit immediate)
    .long 0x60
    mov qword ptr [rax - 0x20], rdi
    .byte 0x33, 0xFF                                // xor edi, edi: nothing painted yet
    mov qword ptr [rax - 0x30], r13
    mov qword ptr [rax - 0x40], r15
    mov ebx, dword ptr [rax + 8]
    movzx r15d, byte ptr [rax + 0x10]
    mov r13d, dword ptr [rip + g_hostPaintedTime]
.Lpaint_next:
    cmp r13d, ebx
    jge .Lpaint_done                                // painted up to end
    lea edx, [r13 + HOST_PAINT_BUFFER_PAIRS]        // this worth ends a buffer past the counter,
    cmp edx, ebx
    cmovg edx, ebx                                  // or at end
    mov dword ptr [rsp + 0x20], edx
    mov ecx, r13d
    mov r8d, r15d
    call HostMixChannels@PLT                        // HostMixChannels(painted, worthEnd, underwater)
    mov rcx, qword ptr [rip + g_hostSoundState]     // the state's device
    mov edx, dword ptr [rsp + 0x20]
    call HostSoundTransfer                          // through its first byte, as the game calls it
    mov eax, dword ptr [rsp + 0x20]
    sub eax, r13d
    add edi, eax
    mov r13d, dword ptr [rsp + 0x20]
    mov dword ptr [rip + g_hostPaintedTime], r13d   // the worth is out: the counter moves past it
    jmp .Lpaint_next
.Lpaint_done:
    mov eax, edi
    mov rdi, qword ptr [rsp + 0x48]                 // the saves above, from rsp = entry - 0x68
    mov r13, qword ptr [rsp + 0x38]
    mov r15, qword ptr [rsp + 0x28]
    add rsp, 0x60
    pop rbx
    ret
    .size HostSoundPaint, . - HostSoundPaint

// void HostSoundTransfer(SoundDevice* device, int end): hands the paint buffer's samples from
// g_hostPaintedTime up to end to the device, at the master volume and clipped to 16 bits, through a
// conversion buffer in its own frame. The frame is larger than a page, so its pages are touched in
// order first, as Windows requires of such frames.
// Frame, from rsp: home area (0x20), the conversion buffer (HOST_PAINT_BUFFER_PAIRS x 4 bytes, up
// to 0x1010), xmm6's slot (0x1010), the TransferJob at rbp = rsp + 0x1020, spare up to 0x1080.
    .equ TRANSFER_FRAME, 0x1080
    .equ TRANSFER_JOB, 0x1020
    .equ TRANSFER_XMM6, 0x1010
    .equ TRANSFER_OUT, 0x20
    .globl HostSoundTransfer
    .hidden HostSoundTransfer
    .type HostSoundTransfer, @function
    .p2align 4
HostSoundTransfer:
    mov qword ptr [rsp + 0x10], rbx                 // rbx into the home area
    mov qword ptr [rsp + 8], rcx                    // the device into the home area
    push rbp                                        // every non-volatile register, as the engine's
    push rsi                                        // mixing code saves them
    push rdi
    push r12
    push r13
    push r14
    push r15
    .byte 0x48, 0x8D, 0xAC, 0x24                    // lea rbp, [rsp - (frame - job)]: the job record
    .long TRANSFER_JOB - TRANSFER_FRAME
    mov eax, TRANSFER_FRAME
    call HostStackProbe
    sub rsp, rax
    .byte 0x48, 0x8B, 0xD9                          // mov rbx, rcx: the device
    movsxd rsi, edx                                 // the end
    mov rdi, qword ptr [rip + g_hostPaintBuffer]    // 48 8B 3D rel32: the paint buffer
    .byte 0x48, 0x89, 0xB5                          // mov [rbp + disp32], rsi: job.end
    .long HOST_TRANSFER_JOB_END
    .byte 0x48, 0x89, 0x9D                          // mov [rbp + disp32], rbx: job.device
    .long HOST_TRANSFER_JOB_DEVICE
    movaps xmmword ptr [rsp + TRANSFER_XMM6], xmm6  // 0F 29 B4 24 disp32
    mov qword ptr [rbp + HOST_TRANSFER_JOB_BUFFER], rdi
    lea rax, [rsp + TRANSFER_OUT]
    mov qword ptr [rbp + HOST_TRANSFER_JOB_OUT], rax
    movss xmm6, dword ptr [rip + g_hostSoundVolume]
    movss dword ptr [rbp + HOST_TRANSFER_JOB_VOLUME], xmm6
    mov rcx, rbp
    call HostTransferToDevice@PLT                   // HostTransferToDevice(&job)
    movaps xmm6, xmmword ptr [rsp + TRANSFER_XMM6]
    lea rsp, [rbp + TRANSFER_FRAME - TRANSFER_JOB]  // back above the frame, to the pushes
    pop r15
    pop r14
    pop r13
    pop r12
    pop rdi
    pop rsi
    pop rbp
    mov rbx, qword ptr [rsp + 0x10]
    ret
    .size HostSoundTransfer, . - HostSoundTransfer

// The stack probe of large frames: eax = the frame's size, about to be taken below the caller's
// stack pointer. Reads one byte of every page from the top down, so that each page is reached only
// after the one above it. Keeps every register but r10, r11 and the flags.
    .hidden HostStackProbe
    .type HostStackProbe, @function
    .p2align 4
HostStackProbe:
    lea r10, [rsp + 8]                              // the caller's stack pointer
    mov r11, r10
    sub r11, rax                                    // the frame's lowest byte
.Lprobe_next:
    sub r10, 0x1000
    cmp r10, r11
    jb .Lprobe_last
    test byte ptr [r10], 0
    jmp .Lprobe_next
.Lprobe_last:
    test byte ptr [r11], 0
    ret
    .size HostStackProbe, . - HostStackProbe

// void HostSoundStatus(): the "snd_status" command. Reads the counter first, prints the title through
// the console import, the device's state, then the counter it read.
    .globl HostSoundStatus
    .hidden HostSoundStatus
    .type HostSoundStatus, @function
    .p2align 4
HostSoundStatus:
    push rdi
    sub rsp, 0x20                                   // home area; rsp is 16-byte aligned again
    mov edi, dword ptr [rip + g_hostPaintedTime]    // 8B 3D rel32: the painted-sample counter
    lea rcx, [rip + .Lstatus_title]                 // 48 8D 0D rel32
    call qword ptr [rip + g_hostConsolePrintImport] // FF 15 rel32
    lea rcx, [rip + g_hostSoundState]               // 48 8D 0D rel32
    call HostDescribeSound@PLT                      // E8 rel32
    mov ecx, edi
    call HostDescribePaintedTime@PLT
    add rsp, 0x20
    pop rdi
    ret
    .size HostSoundStatus, . - HostSoundStatus

    .section .rodata
.Lstatus_title:
    .asciz "Sound mixer:\n"

    .section .note.GNU-stack, "", @progbits
