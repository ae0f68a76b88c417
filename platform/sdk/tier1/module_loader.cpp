// Loading game modules by name, the way the game's loader finds them.
#include <string>

#include "tier0/platform.h"
#include "tier1/interface.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace {

bool HasDirectory(const std::string& name)
{
    return name.find_first_of("\\/") != std::string::npos;
}

}  // namespace

// LoadLibrary would search the executable's folder, the system folders and PATH; the game looks only in
// its module folder, so a module that is not there counts as missing, which is how the host runs without one.
CSysModule* Sys_LoadModule(const char* moduleName)
{
    if (!moduleName || !*moduleName) return nullptr;
    const std::string name = moduleName;
    if (HasDirectory(name)) return reinterpret_cast<CSysModule*>(LoadLibraryA(name.c_str()));
    HMODULE module = nullptr;
    // Already in the process (found by file name, ".dll" added, case ignored): another reference to it.
    if (GetModuleHandleExA(0, name.c_str(), &module)) return reinterpret_cast<CSysModule*>(module);
    const std::string extension = name.find('.') == std::string::npos ? ".dll" : "";
    const std::string path = std::string(Sys_GetModuleDirectory()) + "\\" + name + extension;
    // The module's own imports are looked for beside it first, as for the game's modules.
    return reinterpret_cast<CSysModule*>(LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
}

void Sys_UnloadModule(CSysModule* module)
{
    if (module) FreeLibrary(reinterpret_cast<HMODULE>(module));
}

CreateInterfaceFn Sys_GetFactory(CSysModule* module)
{
    if (!module) return nullptr;
    return reinterpret_cast<CreateInterfaceFn>(GetProcAddress(reinterpret_cast<HMODULE>(module), "CreateInterface"));
}

#else
#include <dlfcn.h>
#include <link.h>
#include <strings.h>

namespace {

std::string BaseName(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Windows adds ".dll" to a name without extension; the host's modules are files named that way.
std::string WithDllExtension(const std::string& name)
{
    return BaseName(name).find('.') == std::string::npos ? name + ".dll" : name;
}

// The path of a loaded object whose file name equals `fileName` (case-insensitive), or empty.
std::string FindLoadedModule(const std::string& fileName)
{
    struct Search {
        const std::string* fileName;
        std::string path;
    } search{&fileName, {}};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) -> int {
            auto* s = static_cast<Search*>(data);
            if (!info->dlpi_name || !*info->dlpi_name) return 0;
            if (strcasecmp(BaseName(info->dlpi_name).c_str(), s->fileName->c_str()) != 0) return 0;
            s->path = info->dlpi_name;
            return 1;
        },
        &search);
    return search.path;
}

}  // namespace

CSysModule* Sys_LoadModule(const char* moduleName)
{
    if (!moduleName || !*moduleName) return nullptr;
    const std::string file = WithDllExtension(moduleName);
    void* handle = nullptr;
    if (file.find('/') != std::string::npos) {
        handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    } else if (const std::string loaded = FindLoadedModule(file); !loaded.empty()) {
        // Already in the process: take another reference, as LoadLibrary does.
        handle = dlopen(loaded.c_str(), RTLD_NOW | RTLD_NOLOAD);
    } else {
        // Only the game's module folder, never the library search path: a module that is not
        // there counts as missing, which is how the host runs without one.
        const std::string path = std::string(Sys_GetModuleDirectory()) + "/" + file;
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    return static_cast<CSysModule*>(handle);
}

void Sys_UnloadModule(CSysModule* module)
{
    if (module) dlclose(module);
}

CreateInterfaceFn Sys_GetFactory(CSysModule* module)
{
    if (!module) return nullptr;
    return reinterpret_cast<CreateInterfaceFn>(dlsym(module, "CreateInterface"));
}
#endif

CDllDemandLoader::CDllDemandLoader(const char* moduleName) : m_pszModuleName(moduleName) {}

CDllDemandLoader::~CDllDemandLoader()
{
    Unload();
}

CreateInterfaceFn CDllDemandLoader::GetFactory()
{
    if (!m_hModule && !m_bLoadAttempted) {
        m_bLoadAttempted = true;
        m_hModule = Sys_LoadModule(m_pszModuleName);
    }
    return m_hModule ? Sys_GetFactory(m_hModule) : nullptr;
}

void CDllDemandLoader::Unload()
{
    if (m_hModule) {
        Sys_UnloadModule(m_hModule);
        m_hModule = nullptr;
    }
}
