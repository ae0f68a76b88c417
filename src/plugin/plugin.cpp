#include "plugin/plugin.h"

#include "plugin/entry_guard.h"
#include "plugin/interfaces.h"
#include "plugin/log.h"
#include "plugin/module.h"
#include "tier1/convar.h"

namespace kv::plugin {

constinit MyPlugin g_MyPlugin;

void LoadModules()
{
    Log("Loading modules...\n");
    int count = 0;
    ModuleList& modules = GetModules();
    for (Module* module : modules) {
        // A failing module never stops the others; it stays registered and is unloaded all the same.
        // One whose Load throws has failed too.
        const char* name = module->GetName();
        bool loaded = false;
        RunGuarded(name, [&] { loaded = module->Load(); });
        if (loaded) {
            ++count;
            LogAdded(name);
        } else {
            LogRemoved(name);
        }
    }
    Log("Loaded %i/%i modules!\n", count, static_cast<int>(modules.size()));
}

void UnloadModules()
{
    Log("Unloading modules...\n");
    ModuleList& modules = GetModules();
    // Load order, not reversed; every module is reported as removed, whether or not it had loaded.
    for (Module* module : modules) {
        RunGuarded(module->GetName(), [&] { module->Unload(); });
        LogRemoved(module->GetName());
    }
    Log("Unloaded %i modules!\n", static_cast<int>(modules.size()));
}

bool MyPlugin::Load(CreateInterfaceFn interfaceFactory, CreateInterfaceFn gameServerFactory)
{
    PrintEvent("PLUGIN_LOADING");
    bool refused = false;
    RunGuarded("the plugin's load", [&] {
        if (!InitInterfaces(interfaceFactory)) {
            refused = true;
            return;
        }
        ConVar_Register(0, nullptr);
        LoadModules();
    });
    if (refused) {
        // The engine gives a plugin that refused to load no Unload: nothing of it is left to undo.
        PrintEvent("PLUGIN_FAILED");
        return false;
    }
    PrintEvent("PLUGIN_LOADED");
    return true;
}

void MyPlugin::Unload()
{
    PrintEvent("PLUGIN_UNLOADING");
    RunGuarded("the plugin's unload", [] {
        UnloadModules();
        // Needs the console interface, which the shutdown below releases.
        ConVar_Unregister();
        ShutdownInterfaces();
    });
    PrintEvent("PLUGIN_UNLOADED");
}

const char* MyPlugin::GetPluginDescription()
{
    return "kelvarin 0.0.1 (9d41c7b)";
}

}  // namespace kv::plugin
