/*
 * Wraps the platform loader. Load replaces any module already held, Unload frees it, and Symbol
 * and Factory look up names in the held module only. On POSIX, RTLD_LOCAL keeps a module's symbols
 * private, and RTLD_NOW resolves them at load, so a missing dependency fails Load rather than a
 * later call.
 */
#include "engine/loaded_module.h"

#include <string>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace kv::host {

#ifdef _WIN32
// As the engine does: a plain LoadLibrary of the full path, so a module's own dependencies are searched
// for the standard way (the executable's folder, the system, PATH), not beside the module.
bool LoadedModule::Load(const std::string& path)
{
    // Any earlier module is freed first, so a failed Load leaves nothing loaded.
    Unload();
    m_handle = LoadLibraryA(path.c_str());
    if (!m_handle) {
        m_error = "LoadLibrary failed with error " + std::to_string(GetLastError());
        return false;
    }
    // A successful load clears the previous failure text.
    m_error.clear();
    return true;
}

void LoadedModule::Unload()
{
    if (m_handle) FreeLibrary(static_cast<HMODULE>(m_handle));
    m_handle = nullptr;
}

void* LoadedModule::Symbol(const char* name) const
{
    return m_handle ? reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(m_handle), name)) : nullptr;
}

std::string EngineModuleDirectory()
{
    HMODULE self = nullptr;
    // Finds the module that holds this function's address without adding a reference, so nothing
    // has to free it.
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&EngineModuleDirectory), &self);
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(self, path, MAX_PATH);
    // A length of zero means failure, and MAX_PATH means the name was cut off. Both fall back to
    // ".".
    if (length == 0 || length >= MAX_PATH) return ".";
    const std::string file(path, length);
    // Either slash ends the folder: "C:\\game\\bin\\engine.dll" gives "C:\\game\\bin".
    const std::size_t slash = file.find_last_of("\\/");
    return slash == std::string::npos ? std::string(".") : file.substr(0, slash);
}

#else

bool LoadedModule::Load(const std::string& path)
{
    Unload();
    m_handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) {
        // dlerror can return null, so a fixed text is kept instead.
        const char* reason = dlerror();
        m_error = reason ? reason : "unknown error";
        return false;
    }
    m_error.clear();
    return true;
}

void LoadedModule::Unload()
{
    if (m_handle) dlclose(m_handle);
    m_handle = nullptr;
}

void* LoadedModule::Symbol(const char* name) const
{
    return m_handle ? dlsym(m_handle, name) : nullptr;
}

std::string EngineModuleDirectory()
{
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&EngineModuleDirectory), &info) || !info.dli_fname) return ".";
    const std::string path = info.dli_fname;
    // "/opt/game/bin/engine.so" gives "/opt/game/bin". A bare file name gives ".".
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

#endif

CreateInterfaceFn LoadedModule::Factory() const
{
    // Null when no module is loaded or it exports no CreateInterface.
    return reinterpret_cast<CreateInterfaceFn>(Symbol("CreateInterface"));
}

}  // namespace kv::host
