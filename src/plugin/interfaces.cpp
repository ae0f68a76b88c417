#include "plugin/interfaces.h"

#include "GameUI/IGameUI.h"
#include "cdll_int.h"
#include "icliententitylist.h"
#include "plugin/log.h"
#include "plugin/required_interfaces.h"
#include "plugin/steam_context.h"
#include "replay/ienginereplay.h"
#include "tier0/dbg.h"
#include "tier1/tier1.h"
#include "tier2/tier2.h"
#include "tier3/tier3.h"
#include "toolframework/ienginetool.h"
#include "vgui_controls/Controls.h"

namespace kv::plugin {

IVEngineClient* g_EngineClient = nullptr;
IEngineTool* g_EngineTool = nullptr;
IEngineReplay* g_EngineReplay = nullptr;
IGameUI* g_GameUI = nullptr;
IClientEntityList* g_EntityList = nullptr;
SteamContext* g_SteamContext = nullptr;

namespace {

// The storage behind g_SteamContext, made at every load and freed at unload.
kv::plugin::SteamContextOwner steamContextStorage;

// Asked for in this order, as the game's own client asks; only some results are kept.
void AcquireEngineInterfaces(CreateInterfaceFn engineFactory)
{
    engineFactory("VCLIENTENGINETOOLS001", nullptr);
    g_EngineClient = static_cast<IVEngineClient*>(engineFactory("VEngineClient014", nullptr));
    g_EngineTool = static_cast<IEngineTool*>(engineFactory("VENGINETOOL003", nullptr));
    for (const char* version :
         {"GAMEEVENTSMANAGER002", "VModelInfoClient006", "VEngineRenderView014", "VMaterialSystem082", "ShaderApi030",
          "VFileSystem022", "VDebugOverlay003", "EngineTraceClient003", "SpatialPartition001", "ClientRenderTargets001",
          "StaticPropMgrClient004"})
        engineFactory(version, nullptr);
    g_EngineReplay = static_cast<IEngineReplay*>(engineFactory("EngineReplay001", nullptr));
}

void AcquireGameUI()
{
    // Loaded at most once per library lifetime: a later plugin load reuses the module.
    static CDllDemandLoader gameUIModule("GameUI");
    CreateInterfaceFn gameUIFactory = gameUIModule.GetFactory();
    g_GameUI = gameUIFactory ? static_cast<IGameUI*>(gameUIFactory("GameUI011", nullptr)) : nullptr;
}

void AcquireClientInterfaces()
{
    // An engine without the tool interface cannot name its client either: same fatal error, not a crash.
    CreateInterfaceFn clientFactory = nullptr;
    if (g_EngineTool) g_EngineTool->GetClientFactory(clientFactory);
    if (!clientFactory) Error("gameClientFactory is null");

    clientFactory("VClient017", nullptr);
    g_EntityList = static_cast<IClientEntityList*>(clientFactory("VClientEntityList003", nullptr));
    clientFactory("VClientPrediction001", nullptr);
    clientFactory("ClientLeafSystem002", nullptr);
}

void DisconnectTierLibraries()
{
    DisconnectTier3Libraries();
    DisconnectTier2Libraries();
    DisconnectTier1Libraries();
}

}  // namespace

bool InitInterfaces(CreateInterfaceFn engineFactory)
{
    if (!engineFactory) Error("factory is null");

    CreateInterfaceFn factories[] = {engineFactory};
    ConnectTier1Libraries(factories, 1);
    ConnectTier2Libraries(factories, 1);
    ConnectTier3Libraries(factories, 1);
    // Every command and variable of every module reaches the engine through the console interface:
    // without it the plugin would report its modules loaded while a player could type none of them.
    if (!HasInterfaces(kProductWord, {{cvar, CVAR_INTERFACE_VERSION}})) {
        DisconnectTierLibraries();
        return false;
    }
    VGui_InitInterfacesList(kProductWord, factories, 1);

    AcquireEngineInterfaces(engineFactory);
    AcquireGameUI();
    AcquireClientInterfaces();
    steamContextStorage = kv::plugin::CreateSteamContext();
    g_SteamContext = &steamContextStorage->context;
    return true;
}

void ShutdownInterfaces()
{
    g_EngineClient = nullptr;
    g_EngineTool = nullptr;
    g_EntityList = nullptr;
    // Nothing reads these between an unload and the next load, which sets them again; clearing them
    // keeps a stale pointer from outliving the engine objects.
    g_EngineReplay = nullptr;
    g_GameUI = nullptr;

    g_SteamContext = nullptr;
    steamContextStorage.reset();

    DisconnectTierLibraries();
}

}  // namespace kv::plugin
