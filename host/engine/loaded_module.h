#pragma once
// A game module the engine loaded itself, by path, kept out of the process's global symbol scope as
// Windows keeps every DLL's names to itself.
#include <string>

#include "tier1/interface.h"

namespace kv::host {

class LoadedModule {
public:
    LoadedModule() = default;
    ~LoadedModule() { Unload(); }
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

    // False, with the loader's reason in Error(), when the file cannot be loaded.
    bool Load(const std::string& path);
    void Unload();

    bool IsLoaded() const { return m_handle != nullptr; }
    // The module's exported "CreateInterface", or null.
    CreateInterfaceFn Factory() const;
    void* Symbol(const char* name) const;
    const std::string& Error() const { return m_error; }

private:
    void* m_handle = nullptr;
    std::string m_error;
};

// The folder engine.dll was loaded from: the game's module folder.
std::string EngineModuleDirectory();

}  // namespace kv::host
