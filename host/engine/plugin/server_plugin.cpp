/*
 * Loads one server plugin in the engine's order: the library, its callbacks object from
 * CreateInterface, then that object's Load. Any failure frees the library again and keeps no
 * plugin. Unload reverses this, calling the plugin's Unload before the library goes, and the
 * destructor runs it too.
 */
#include "engine/plugin/server_plugin.h"

#include "tier0/dbg.h"

namespace kv::host {

bool ServerPlugin::Load(const std::string& path, CreateInterfaceFn engineFactory, CreateInterfaceFn gameServerFactory)
{
    // A second Load first tears down whatever plugin this object already holds.
    Unload();
    if (!m_module.Load(path)) {
        Warning("Unable to load plugin \"%s\": %s\n", path.c_str(), m_module.Error().c_str());
        return false;
    }
    CreateInterfaceFn factory = m_module.Factory();
    if (!factory) {
        Warning("Plugin \"%s\" exports no CreateInterface\n", path.c_str());
        m_module.Unload();
        return false;
    }
    int returnCode = IFACE_FAILED;
    auto* plugin = static_cast<IServerPluginCallbacks*>(factory(INTERFACEVERSION_ISERVERPLUGINCALLBACKS, &returnCode));
    if (!plugin) {
        Warning("Plugin \"%s\" does not serve %s (return code %d)\n", path.c_str(),
                INTERFACEVERSION_ISERVERPLUGINCALLBACKS, returnCode);
        m_module.Unload();
        return false;
    }
    if (!plugin->Load(engineFactory, gameServerFactory)) {
        // The engine gives a plugin that refused to load no Unload call.
        Warning("Plugin \"%s\" failed to load\n", path.c_str());
        m_module.Unload();
        return false;
    }
    // Set only after the plugin's Load succeeded, so Unload calls the plugin's Unload only for one
    // that loaded.
    m_plugin = plugin;
    return true;
}

void ServerPlugin::Unload()
{
    if (m_plugin) {
        m_plugin->Unload();
        m_plugin = nullptr;
    }
    m_module.Unload();
}

}  // namespace kv::host
