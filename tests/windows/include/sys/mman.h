#pragma once
// Anonymous private mappings and their protection, as the tests make guarded buffers and holes, over
// VirtualAlloc/VirtualProtect/VirtualFree.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstddef>

#define PROT_NONE 0x0
#define PROT_READ 0x1
#define PROT_WRITE 0x2
#define PROT_EXEC 0x4
#define MAP_PRIVATE 0x02
#define MAP_ANONYMOUS 0x20
#define MAP_FAILED (reinterpret_cast<void*>(-1))

inline DWORD WindowsProtection(int prot)
{
    if (prot & PROT_EXEC) return (prot & PROT_WRITE) ? PAGE_EXECUTE_READWRITE : PAGE_EXECUTE_READ;
    if (prot & PROT_WRITE) return PAGE_READWRITE;
    return (prot & PROT_READ) ? PAGE_READONLY : PAGE_NOACCESS;
}

// File mappings are not offered.
inline void* mmap(void* address, std::size_t length, int prot, int flags, int fd, long offset)
{
    if (!(flags & MAP_ANONYMOUS) || fd != -1 || offset != 0) return MAP_FAILED;
    void* block = VirtualAlloc(address, length, MEM_RESERVE | MEM_COMMIT, WindowsProtection(prot));
    return block ? block : MAP_FAILED;
}

// A whole mapping is released; pages inside one are decommitted, which leaves a hole no access can
// use, as an unmapped page is.
inline int munmap(void* address, std::size_t length)
{
    MEMORY_BASIC_INFORMATION region;
    if (!VirtualQuery(address, &region, sizeof(region))) return -1;
    if (region.AllocationBase == address && VirtualFree(address, 0, MEM_RELEASE)) return 0;
    return VirtualFree(address, length, MEM_DECOMMIT) ? 0 : -1;
}

inline int mprotect(void* address, std::size_t length, int prot)
{
    DWORD old = 0;
    return VirtualProtect(address, length, WindowsProtection(prot), &old) ? 0 : -1;
}
