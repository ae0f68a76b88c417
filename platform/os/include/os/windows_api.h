#pragma once
// The subset of the Windows API the plugin calls. On Windows this is the real API; elsewhere the
// platform layer implements the same names over the host OS (see os_linux.cpp).
#ifdef _WIN32
#  define WIN32_LEAN_AND_MEAN
#  include <windows.h>
#  include <psapi.h>
#else
#  include <cstddef>
#  include <cstdint>

using BOOL = int;
using DWORD = std::uint32_t;
using PDWORD = DWORD*;
using SIZE_T = std::size_t;
using LPVOID = void*;
using LPCSTR = const char*;
using LPSTR = char*;
using HANDLE = void*;
using HMODULE = void*;

struct MODULEINFO {
    LPVOID lpBaseOfDll;
    DWORD SizeOfImage;
    LPVOID EntryPoint;
};
using LPMODULEINFO = MODULEINFO*;

constexpr DWORD MEM_COMMIT = 0x1000;
constexpr DWORD MEM_RESERVE = 0x2000;
constexpr DWORD MEM_RELEASE = 0x8000;
constexpr DWORD PAGE_NOACCESS = 0x01;
constexpr DWORD PAGE_READONLY = 0x02;
constexpr DWORD PAGE_READWRITE = 0x04;
constexpr DWORD PAGE_EXECUTE = 0x10;
constexpr DWORD PAGE_EXECUTE_READ = 0x20;
constexpr DWORD PAGE_EXECUTE_READWRITE = 0x40;

HMODULE GetModuleHandleA(LPCSTR moduleName);
HANDLE GetCurrentProcess();
BOOL K32GetModuleInformation(HANDLE process, HMODULE module, LPMODULEINFO info, DWORD size);
LPVOID VirtualAlloc(LPVOID address, SIZE_T size, DWORD allocationType, DWORD protect);
BOOL VirtualFree(LPVOID address, SIZE_T size, DWORD freeType);
BOOL VirtualProtect(LPVOID address, SIZE_T size, DWORD newProtect, PDWORD oldProtect);
DWORD GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size);
#endif

// The calling convention of the game's own routines (Microsoft x64). Empty on Windows, where it is
// the only convention; on other hosts it makes GCC/Clang emit and call Windows x64 code.
#ifdef _WIN32
#  define GAME_CALL
#else
#  define GAME_CALL __attribute__((ms_abi))
#endif
