#pragma once
#include "engine/iserverplugin.h"

namespace kv::plugin {

// Defines the operations the engine calls but the plugin has no use for: all its work arrives
// through console commands and detours, never through per-frame or per-client callbacks.
class Plugin : public IServerPluginCallbacks {
public:
    void Pause() override {}
    void UnPause() override {}
    void LevelInit(const char* mapName) override {}
    void ServerActivate(edict_t* edictList, int edictCount, int clientMax) override {}
    void GameFrame(bool simulating) override {}
    void LevelShutdown() override {}
    void ClientActive(edict_t* entity) override {}
    void ClientDisconnect(edict_t* entity) override {}
    void ClientPutInServer(edict_t* entity, const char* playerName) override {}
    void SetCommandClient(int index) override {}
    void ClientSettingsChanged(edict_t* edict) override {}
    PLUGIN_RESULT ClientConnect(bool* allowConnect, edict_t* entity, const char* name, const char* address,
                                char* reject, int maxRejectLen) override
    {
        return PLUGIN_CONTINUE;
    }
    PLUGIN_RESULT ClientCommand(edict_t* entity, const CCommand& args) override { return PLUGIN_CONTINUE; }
    PLUGIN_RESULT NetworkIDValidated(const char* userName, const char* networkID) override { return PLUGIN_CONTINUE; }
    void OnQueryCvarValueFinished(QueryCvarCookie_t cookie, edict_t* playerEntity, EQueryCvarValueStatus status,
                                  const char* cvarName, const char* cvarValue) override
    {}
    void OnEdictAllocated(edict_t* edict) override {}
    void OnEdictFreed(const edict_t* edict) override {}
};

class MyPlugin final : public Plugin {
public:
    bool Load(CreateInterfaceFn interfaceFactory, CreateInterfaceFn gameServerFactory) override;
    void Unload() override;
    const char* GetPluginDescription() override;
};

// Constant-initialised: its function table is in place before any code of the library runs, and it
// has no destructor to run at exit.
extern MyPlugin g_MyPlugin;

// The module loops of load and unload, each with its console report.
void LoadModules();
void UnloadModules();

}  // namespace kv::plugin
