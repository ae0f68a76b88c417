// A server plugin of the tests' own. It asks the host for what the real plugin asks for and says
// on stdout what it got, one line each ("fake: ..."), so the host's side of the seam can be tested
// without the real plugin. Its console commands reach into the engine on demand.
#include <cstdio>
#include <set>
#include <string>

#include "GameUI/IGameUI.h"
#include "cdll_int.h"
#include "engine/iserverplugin.h"
#include "icliententitylist.h"
#include "replay/ienginereplay.h"
#include "steam/steam_api.h"
#include "tier0/icommandline.h"
#include "tier1/convar.h"
#include "tier1/tier1.h"
#include "tier2/tier2.h"
#include "toolframework/ienginetool.h"

namespace {

// Set by AskEngine during Load and cleared in Unload; the console commands that use them assume
// Load has run.
IVEngineClient* g_engineClient = nullptr;
IEngineReplay* g_engineReplay = nullptr;

// Every line starts with fake: and is flushed at once, so a host reading stdout sees each line as
// it is said.
void Say(const char* format, auto... args)
{
    std::printf("fake: ");
    std::printf(format, args...);
    std::printf("\n");
    std::fflush(stdout);
}

// Passing text through %s keeps a percent sign in it from being read as a format.
void Say(const char* text)
{
    Say("%s", text);
}

// Asked of the engine factory in this order, each reported as served or null with its return code.
constexpr const char* kEngineVersions[] = {
    "VCLIENTENGINETOOLS001",  "VEngineClient014",       "VENGINETOOL003",       "GAMEEVENTSMANAGER002",
    "VModelInfoClient006",    "VEngineRenderView014",   "VMaterialSystem082",   "ShaderApi030",
    "VFileSystem022",         "VDebugOverlay003",       "EngineTraceClient003", "SpatialPartition001",
    "ClientRenderTargets001", "StaticPropMgrClient004", "EngineReplay001",      "VEngineCvar004",
};

void AskEngine(CreateInterfaceFn engineFactory)
{
    // Counting distinct pointers shows when the host serves several versions from one object.
    std::set<void*> distinct;
    for (const char* version : kEngineVersions) {
        int returnCode = -1;
        void* object = engineFactory(version, &returnCode);
        Say("engine %s %s rc=%d", version, object ? "served" : "null", returnCode);
        if (object) distinct.insert(object);
    }
    Say("engine distinct objects %zu", distinct.size());
    // Asked again with no return-code slot, to keep the two objects the commands use.
    g_engineClient = static_cast<IVEngineClient*>(engineFactory("VEngineClient014", nullptr));
    g_engineReplay = static_cast<IEngineReplay*>(engineFactory("EngineReplay001", nullptr));
}

void AskEngineClient()
{
    // Without the client interface nothing is asked and no line is said.
    if (!g_engineClient) return;
    int width = 0, height = 0;
    g_engineClient->GetScreenSize(width, height);
    int count = 0;
    vmode_t* modes = nullptr;
    g_engineClient->GetVideoModes(count, modes);
    Say("screen %dx%d local player %d playing demo %d", width, height, g_engineClient->GetLocalPlayer(),
        g_engineClient->IsPlayingDemo());
    Say("video modes %d, count before the first %d", count, reinterpret_cast<int*>(modes)[-1]);
}

void AskClientFactory(CreateInterfaceFn engineFactory)
{
    // The client factory is reached through the engine tool interface; if either is missing, one
    // null line is said and no client versions are tried.
    auto* tool = static_cast<IEngineTool*>(engineFactory("VENGINETOOL003", nullptr));
    CreateInterfaceFn clientFactory = nullptr;
    if (tool) tool->GetClientFactory(clientFactory);
    if (!clientFactory) {
        Say("client factory null");
        return;
    }
    for (const char* version : {"VClient017", "VClientEntityList003", "VClientPrediction001", "ClientLeafSystem002"})
        Say("client %s %s", version, clientFactory(version, nullptr) ? "served" : "null");
    auto* entities = static_cast<IClientEntityList*>(clientFactory("VClientEntityList003", nullptr));
    // Entity 1 is looked up only if the entity list was served.
    Say("client entity 1 %s", entities && entities->GetClientEntity(1) ? "present" : "null");
}

void AskGameUI()
{
    // Static, so the loader is constructed on the first call only.
    static CDllDemandLoader gameUIModule("GameUI");
    CreateInterfaceFn factory = gameUIModule.GetFactory();
    Say("gameui %s", factory && factory("GameUI011", nullptr) ? "served" : "missing");
}

void AskSteam()
{
    // If Steam cannot initialise, the interface lookup is skipped.
    if (!SteamAPI_InitSafe()) {
        Say("steam init failed");
        return;
    }
    const char* version = "SteamMatchMakingServers002";
    Say("steam %s %s", version,
        SteamInternal_FindOrCreateUserInterface(SteamAPI_GetHSteamUser(), version) ? "served" : "null");
}

void CmdEcho(const CCommand& command)
{
    std::string args;
    // Each argument after the command name is bracketed, so the host's tokenizing shows exactly:
    // fake_echo a "b c" says echo [a][b c].
    for (int i = 1; i < command.ArgC(); ++i) args += std::string("[") + command.Arg(i) + "]";
    Say("echo %s", args.c_str());
}

void CmdScreen(const CCommand&)
{
    int width = 0, height = 0;
    g_engineClient->GetScreenSize(width, height);
    Say("screen %dx%d", width, height);
}

void CmdClientCmd(const CCommand& command)
{
    // ArgS is the argument text after the command name; it is handed to the engine to run, then
    // echoed.
    g_engineClient->ClientCmd_Unrestricted(command.ArgS());
    Say("queued %s", command.ArgS());
}

void CmdDemoState(const CCommand&)
{
    Say("demo playing %d tick %d skipping %d", g_engineClient->IsPlayingDemo(), g_engineClient->GetDemoPlaybackTick(),
        g_engineClient->IsDemoSkipping());
}

void CmdDemoHeader(const CCommand& command)
{
    demoheader_t header{};
    // The header stays zeroed and reports 0 ticks when no replay interface was served.
    const bool read = g_engineReplay && g_engineReplay->ReadDemoHeader(command.Arg(1), header);
    Say("demo header %s read %d ticks %d", command.Arg(1), read, header.playback_ticks);
}

void CmdSetVar(const CCommand& command)
{
    // The value said back is read after setting, so it shows what the variable kept.
    ConVarRef var(command.Arg(1));
    var.SetValue(command.Arg(2));
    Say("%s is %s", command.Arg(1), var.GetString());
}

// These exist from static initialisation and reach the console when Load calls ConVar_Register.
ConCommand g_echo("fake_echo", CmdEcho);
ConCommand g_screen("fake_screen", CmdScreen);
ConCommand g_clientCmd("fake_clientcmd", CmdClientCmd);
ConCommand g_demoState("fake_demo_state", CmdDemoState);
ConCommand g_demoHeader("fake_demo_header", CmdDemoHeader);
ConCommand g_setVar("fake_setvar", CmdSetVar);

class FakePlugin final : public IServerPluginCallbacks {
public:
    bool Load(CreateInterfaceFn engineFactory, CreateInterfaceFn gameServerFactory) override
    {
        Say("load");
        // A null engine factory fails the load before anything is asked.
        if (!engineFactory) {
            Say("engine factory null");
            return false;
        }
        Say("server factory %s", gameServerFactory ? "given" : "null");
        AskEngine(engineFactory);
        CreateInterfaceFn factories[] = {engineFactory};
        // The tier libraries are connected from the engine factory before ConVar_Register, so that
        // cvar and g_FileSystem can be reported.
        ConnectTier1Libraries(factories, 1);
        ConnectTier2Libraries(factories, 1);
        ConVar_Register(0, nullptr);
        Say("console %s, file system %s", cvar ? "connected" : "missing", g_FileSystem ? "connected" : "missing");
        // Checks that the host's MOD search path holds gameinfo.txt.
        if (g_FileSystem) Say("gameinfo.txt in MOD %d", g_FileSystem->FileExists("gameinfo.txt", "MOD"));
        AskEngineClient();
        AskClientFactory(engineFactory);
        AskGameUI();
        AskSteam();
        // Reports whether -nosteam was on the host's command line.
        Say("launch option -nosteam %s", CommandLine_Tier0()->CheckParm("-nosteam") ? "present" : "absent");
        return true;
    }

    void Unload() override
    {
        // Commands leave the console before the libraries they go through are disconnected,
        // reversing Load.
        ConVar_Unregister();
        DisconnectTier2Libraries();
        DisconnectTier1Libraries();
        g_engineClient = nullptr;
        g_engineReplay = nullptr;
        Say("unload");
    }

    // The remaining callbacks do nothing, and those that return a result let the server go on with
    // PLUGIN_CONTINUE.
    void Pause() override {}
    void UnPause() override {}
    const char* GetPluginDescription() override { return "fake plugin"; }
    void LevelInit(const char*) override {}
    void ServerActivate(edict_t*, int, int) override {}
    void GameFrame(bool) override {}
    void LevelShutdown() override {}
    void ClientActive(edict_t*) override {}
    void ClientDisconnect(edict_t*) override {}
    void ClientPutInServer(edict_t*, const char*) override {}
    void SetCommandClient(int) override {}
    void ClientSettingsChanged(edict_t*) override {}
    PLUGIN_RESULT ClientConnect(bool*, edict_t*, const char*, const char*, char*, int) override
    {
        return PLUGIN_CONTINUE;
    }
    PLUGIN_RESULT ClientCommand(edict_t*, const CCommand&) override { return PLUGIN_CONTINUE; }
    PLUGIN_RESULT NetworkIDValidated(const char*, const char*) override { return PLUGIN_CONTINUE; }
    void OnQueryCvarValueFinished(QueryCvarCookie_t, edict_t*, EQueryCvarValueStatus, const char*, const char*) override
    {}
    void OnEdictAllocated(edict_t*) override {}
    void OnEdictFreed(const edict_t*) override {}
};

FakePlugin g_fakePlugin;

}  // namespace

// Exports the one instance through the interface factory under the server plugin callbacks
// version, which is where a host finds it.
EXPOSE_SINGLE_INTERFACE_GLOBALVAR(FakePlugin, IServerPluginCallbacks, INTERFACEVERSION_ISERVERPLUGINCALLBACKS,
                                  g_fakePlugin);
