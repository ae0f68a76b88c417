// Two routines of the client as the game's compiler lays them out (Microsoft x64 convention:
// arguments in rcx, rdx, r8, r9, then on the stack above the caller's 32-byte home area; rbx, rbp,
// rsi, rdi kept). Their first bytes are fixed: outside code finds them by those bytes. Encodings the
// assembler would choose differently are asked for by pseudo-prefix.
    .intel_syntax noprefix
    .text

// ParticleEffect* ParticlePropertyCreate(ParticleProperty* self, const char* name, int attachType,
//                                        int attachmentPoint, Vector originOffset)
// The offset is a 12-byte record, so the caller passes a pointer to its own copy (5th argument).
    .globl ParticlePropertyCreate
    .type ParticlePropertyCreate, @function
    .p2align 4
ParticlePropertyCreate:
    mov dword ptr [rsp + 0x20], r9d      // 44 89 4C 24 20
    mov dword ptr [rsp + 0x18], r8d      // 44 89 44 24 18
    push rbx
    push rbp
    push rsi
    push rdi
    sub rsp, 0x28                        // home area and the 5th argument's slot; aligns rsp to 16
    mov rax, qword ptr [rsp + 0x70]      // the 5th argument: at entry rsp + 0x28, then 0x20 pushed, 0x28 reserved
    mov qword ptr [rsp + 0x20], rax
    call ParticlePropertyCreateEffect@PLT
    add rsp, 0x28
    pop rdi
    pop rsi
    pop rbp
    pop rbx
    ret
    .size ParticlePropertyCreate, . - ParticlePropertyCreate

// void ClientServicesInit(ClientServices* services): the services' work runs once per object,
// guarded by the byte at 0x118.
    .globl ClientServicesInit
    .type ClientServicesInit, @function
    .p2align 4
ClientServicesInit:
    {rex} push rbx                       // 40 53
    sub rsp, 0x20
    cmp byte ptr [rcx + 0x118], 0        // 80 B9 18 01 00 00 00
    {load} mov rbx, rcx                  // 48 8B D9
    jne .Lservices_started               // 75 rel8
    mov byte ptr [rcx + 0x118], 1        // C6 81 18 01 00 00 01
    call ClientServicesStart@PLT         // rcx still holds the object
.Lservices_started:
    add rsp, 0x20
    pop rbx
    ret
    .size ClientServicesInit, . - ClientServicesInit

    .section .note.GNU-stack, "", @progbits
