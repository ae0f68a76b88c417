#pragma once
// The subset of the Windows API the plugin calls. On Windows this is the real API; elsewhere the
// platform layer implements the same names over the host OS (platform/os/*_linux.cpp).
#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <psapi.h>
#else
#include <cstddef>
#include <cstdint>

using BOOL = int;
using DWORD = std::uint32_t;
using PDWORD = DWORD*;
using SIZE_T = std::size_t;
using LPVOID = void*;
using LPCSTR = const char*;
using LPSTR = char*;
using LPCVOID = const void*;
using HANDLE = void*;
using HMODULE = void*;

struct MODULEINFO {
    LPVOID lpBaseOfDll;
    DWORD SizeOfImage;
    LPVOID EntryPoint;
};
using LPMODULEINFO = MODULEINFO*;

// What VirtualQuery reports about a run of pages that share one state and protection.
struct MEMORY_BASIC_INFORMATION {
    LPVOID BaseAddress;
    LPVOID AllocationBase;
    DWORD AllocationProtect;
    SIZE_T RegionSize;
    DWORD State;
    DWORD Protect;
    DWORD Type;
};
using PMEMORY_BASIC_INFORMATION = MEMORY_BASIC_INFORMATION*;

// The fields of the system description that callers here read.
struct SYSTEM_INFO {
    DWORD dwPageSize;
    LPVOID lpMinimumApplicationAddress;
    LPVOID lpMaximumApplicationAddress;
    DWORD dwNumberOfProcessors;
    DWORD dwAllocationGranularity;
};
using LPSYSTEM_INFO = SYSTEM_INFO*;

constexpr DWORD MEM_COMMIT = 0x1000;
constexpr DWORD MEM_RESERVE = 0x2000;
constexpr DWORD MEM_DECOMMIT = 0x4000;
constexpr DWORD MEM_RELEASE = 0x8000;
constexpr DWORD MEM_FREE = 0x10000;
constexpr DWORD MEM_PRIVATE = 0x20000;
constexpr DWORD MEM_MAPPED = 0x40000;
constexpr DWORD MEM_TOP_DOWN = 0x100000;
constexpr DWORD MEM_IMAGE = 0x1000000;
constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_PIN = 0x1;
constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS = 0x4;

constexpr DWORD PAGE_NOACCESS = 0x01;
constexpr DWORD PAGE_READONLY = 0x02;
constexpr DWORD PAGE_READWRITE = 0x04;
constexpr DWORD PAGE_WRITECOPY = 0x08;
constexpr DWORD PAGE_EXECUTE = 0x10;
constexpr DWORD PAGE_EXECUTE_READ = 0x20;
constexpr DWORD PAGE_EXECUTE_READWRITE = 0x40;
constexpr DWORD PAGE_EXECUTE_WRITECOPY = 0x80;

HMODULE GetModuleHandleA(LPCSTR moduleName);
// Only with GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS: the module holding the address `moduleName`; with
// GET_MODULE_HANDLE_EX_FLAG_PIN it then stays loaded until the process ends, whoever unloads it.
BOOL GetModuleHandleExA(DWORD flags, LPCSTR moduleName, HMODULE* module);
HANDLE GetCurrentProcess();
BOOL K32GetModuleInformation(HANDLE process, HMODULE module, LPMODULEINFO info, DWORD size);
LPVOID VirtualAlloc(LPVOID address, SIZE_T size, DWORD allocationType, DWORD protect);
BOOL VirtualFree(LPVOID address, SIZE_T size, DWORD freeType);
BOOL VirtualProtect(LPVOID address, SIZE_T size, DWORD newProtect, PDWORD oldProtect);
SIZE_T VirtualQuery(LPCVOID address, PMEMORY_BASIC_INFORMATION info, SIZE_T size);
void GetSystemInfo(LPSYSTEM_INFO info);
BOOL FlushInstructionCache(HANDLE process, LPCVOID address, SIZE_T size);
DWORD GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size);
#endif

// The calling convention of the game's own routines (Microsoft x64). Empty on Windows, where it is
// the only convention; on other hosts it makes GCC/Clang emit and call Windows x64 code.
#ifdef _WIN32
#define GAME_CALL
#else
#define GAME_CALL __attribute__((ms_abi))
#endif
