// The game loads the library from its addons folder, which Windows does not search for the library's
// own dependencies: FFmpeg's DLLs, shipped beside it, would not be found. They are delay-loaded, and
// this hook loads each from the library's folder first, so they are found wherever the library is and
// whatever the working directory. A DLL missing there is left to the standard search.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <delayimp.h>

#include <string>

namespace kv {

namespace {

std::string LibraryDirectory()
{
    HMODULE self = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCSTR>(&LibraryDirectory), &self)) {
        return {};
    }
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(self, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return {};
    const std::string file(path, length);
    const std::size_t slash = file.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
}

FARPROC WINAPI LoadBesideLibrary(unsigned notification, PDelayLoadInfo info)
{
    if (notification != dliNotePreLoadLibrary || !info || !info->szDll) return nullptr;
    const std::string directory = LibraryDirectory();
    if (directory.empty()) return nullptr;
    // The altered search path makes the DLL's own imports (avcodec's avutil) resolve from that folder too.
    const std::string path = directory + info->szDll;
    return reinterpret_cast<FARPROC>(LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
}

// Set while the library is being loaded, before any code of it can call into FFmpeg.
const bool g_hookInstalled = [] {
    __pfnDliNotifyHook2 = &LoadBesideLibrary;
    return true;
}();

}  // namespace

}  // namespace kv
