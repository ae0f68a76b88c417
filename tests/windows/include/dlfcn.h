/*
 * Maps the POSIX loader calls onto the Windows loader. When dlopen or dlsym fails, it stores the
 * call's name and GetLastError's code in a string kept for each thread. dlerror hands that string
 * out once and then clears it, as the POSIX call does. Of the flags, only RTLD_NOLOAD changes what
 * dlopen does.
 */
#pragma once
// The tests load modules and look up their symbols through the POSIX loader calls; under Windows these
// are the same calls over LoadLibrary/GetProcAddress, so one test source serves both builds.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>

#define RTLD_LAZY 0x1
#define RTLD_NOW 0x2
#define RTLD_LOCAL 0x0
#define RTLD_GLOBAL 0x100
#define RTLD_NOLOAD 0x4

namespace kv::test::windows {
// One string per thread, so a failure on one thread never shows up in another thread's dlerror.
inline std::string& LastLoaderError()
{
    thread_local std::string error;
    return error;
}
inline void* Remember(void* result, const char* what)
{
    if (!result) LastLoaderError() = std::string(what) + " failed with error " + std::to_string(GetLastError());
    return result;
}
}  // namespace kv::test::windows

struct Dl_info {
    const char* dli_fname;
    void* dli_fbase;
    const char* dli_sname;
    void* dli_saddr;
};

inline void* dlopen(const char* path, int flags)
{
    using namespace kv::test::windows;
    // A null path returns the running executable's own module, as dlopen(NULL) returns the main
    // program.
    if (!path) return Remember(GetModuleHandleA(nullptr), "GetModuleHandle");
    if (flags & RTLD_NOLOAD) {
        // Another reference to a module already loaded, as dlopen gives.
        HMODULE module = nullptr;
        // With flags 0 the module's reference count goes up, so the handle needs a dlclose. A
        // module that is not already loaded fails here and is not loaded.
        if (!GetModuleHandleExA(0, path, &module)) return Remember(nullptr, "GetModuleHandleEx");
        return module;
    }
    return Remember(LoadLibraryA(path), "LoadLibrary");
}

inline void* dlsym(void* module, const char* name)
{
    using namespace kv::test::windows;
    return Remember(reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name)), "GetProcAddress");
}

inline int dlclose(void* module)
{
    return FreeLibrary(static_cast<HMODULE>(module)) ? 0 : -1;
}

inline char* dlerror()
{
    std::string& error = kv::test::windows::LastLoaderError();
    static thread_local std::string reported;
    if (error.empty()) return nullptr;
    // Swapping moves the message into storage that outlives the call, so the returned pointer
    // stays valid until this thread's next dlerror; a second call in a row returns null.
    reported.swap(error);
    error.clear();
    return reported.data();
}

inline int dladdr(const void* address, Dl_info* info)
{
    HMODULE module = nullptr;
    // The reference count is left unchanged, so no dlclose is owed. Only the module's file and
    // base are filled in.
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCSTR>(address), &module)) {
        return 0;
    }
    static thread_local char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(module, path, MAX_PATH);
    // A length equal to MAX_PATH means the path was cut off, so it counts as a failure.
    if (length == 0 || length >= MAX_PATH) return 0;
    *info = Dl_info{path, module, nullptr, nullptr};
    return 1;
}
