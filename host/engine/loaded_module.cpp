#include "engine/loaded_module.h"

#include <dlfcn.h>

namespace host {

bool LoadedModule::Load(const std::string& path)
{
    Unload();
    m_handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) {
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

CreateInterfaceFn LoadedModule::Factory() const
{
    return reinterpret_cast<CreateInterfaceFn>(Symbol("CreateInterface"));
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
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

}  // namespace host
