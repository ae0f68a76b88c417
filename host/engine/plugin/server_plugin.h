#pragma once
// One server plugin, loaded as the engine loads plugins: the library by path, its
// "ISERVERPLUGINCALLBACKS003" object from its CreateInterface, then Load with the engine's factory
// and the game server's; Unload before the library is freed.
#include <string>

#include "engine/iserverplugin.h"
#include "engine/loaded_module.h"

namespace kv::host {

class ServerPlugin {
public:
    ~ServerPlugin() { Unload(); }

    // False, with a console warning, when the library, its interface or its Load fails.
    bool Load(const std::string& path, CreateInterfaceFn engineFactory, CreateInterfaceFn gameServerFactory);
    void Unload();
    bool IsLoaded() const { return m_plugin != nullptr; }

private:
    LoadedModule m_module;
    IServerPluginCallbacks* m_plugin = nullptr;
};

}  // namespace kv::host
