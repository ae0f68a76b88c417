#pragma once
#include "tier1/interface.h"

class IVEngineClient;
class IEngineTool;
class IEngineReplay;
class IGameUI;
class IClientEntityList;

namespace kv::plugin {

struct SteamContext;

// The engine owns every interface behind these pointers; the plugin only borrows them between load
// and unload. The file system (g_FileSystem) and the console (cvar) come with the tier connections.
extern IVEngineClient* g_EngineClient;
extern IEngineTool* g_EngineTool;
extern IEngineReplay* g_EngineReplay;
extern IGameUI* g_GameUI;
extern IClientEntityList* g_EntityList;
extern SteamContext* g_SteamContext;

// False, after a console warning naming it, when the engine does not serve its console: the plugin
// then refuses to load, and nothing of it stays connected.
bool InitInterfaces(CreateInterfaceFn engineFactory);
void ShutdownInterfaces();

}  // namespace kv::plugin
