#pragma once
// The engine's plugin interface, version 3. The engine calls a plugin by slot, in this order.
// Deliberately without a destructor: a plugin object is a static whose function table is all there
// is to it, so it stays trivially destructible.
#include <type_traits>

#include "tier1/interface.h"

#define INTERFACEVERSION_ISERVERPLUGINCALLBACKS "ISERVERPLUGINCALLBACKS003"

struct edict_t;
class CCommand;

using QueryCvarCookie_t = int;

enum PLUGIN_RESULT {
    PLUGIN_CONTINUE = 0,  // let the engine and other plugins go on
    PLUGIN_OVERRIDE,  // the engine's own handling is skipped, other plugins still run
    PLUGIN_STOP,  // nothing after this plugin runs
};

enum EQueryCvarValueStatus {
    eQueryCvarValueStatus_ValueIntact = 0,
    eQueryCvarValueStatus_CvarNotFound = 1,
    eQueryCvarValueStatus_NotACvar = 2,
    eQueryCvarValueStatus_CvarProtected = 3,
};

class IServerPluginCallbacks {
public:
    virtual bool Load(CreateInterfaceFn interfaceFactory, CreateInterfaceFn gameServerFactory) = 0;  // 0
    virtual void Unload() = 0;  // 1
    virtual void Pause() = 0;  // 2
    virtual void UnPause() = 0;  // 3
    virtual const char* GetPluginDescription() = 0;  // 4
    virtual void LevelInit(const char* mapName) = 0;  // 5
    virtual void ServerActivate(edict_t* edictList, int edictCount, int clientMax) = 0;  // 6
    virtual void GameFrame(bool simulating) = 0;  // 7
    virtual void LevelShutdown() = 0;  // 8
    virtual void ClientActive(edict_t* entity) = 0;  // 9
    virtual void ClientDisconnect(edict_t* entity) = 0;  // 10
    virtual void ClientPutInServer(edict_t* entity, const char* playerName) = 0;  // 11
    virtual void SetCommandClient(int index) = 0;  // 12
    virtual void ClientSettingsChanged(edict_t* entity) = 0;  // 13
    virtual PLUGIN_RESULT ClientConnect(bool* allowConnect, edict_t* entity, const char* name, const char* address,
                                        char* reject, int maxRejectLength) = 0;  // 14
    virtual PLUGIN_RESULT ClientCommand(edict_t* entity, const CCommand& args) = 0;  // 15
    virtual PLUGIN_RESULT NetworkIDValidated(const char* userName, const char* networkId) = 0;  // 16
    virtual void OnQueryCvarValueFinished(QueryCvarCookie_t cookie, edict_t* playerEntity, EQueryCvarValueStatus status,
                                          const char* cvarName,
                                          const char* cvarValue) = 0;  // 17
    virtual void OnEdictAllocated(edict_t* edict) = 0;  // 18
    virtual void OnEdictFreed(const edict_t* edict) = 0;  // 19
};
static_assert(std::is_trivially_destructible_v<IServerPluginCallbacks>);
