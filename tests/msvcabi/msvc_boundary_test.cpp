// Calls across the boundary with an MSVC-built engine, both ways: engine_probe.dll (clang's MSVC
// target, the engine's own declarations) calls the console objects and a plugin object made by
// this g++-built code through their tables, and this code calls the probe's interfaces through
// theirs. Any slot, overload order or this-adjustment that differs lands in the wrong function.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "GameUI/IGameUI.h"
#include "cdll_int.h"
#include "engine/iserverplugin.h"
#include "filesystem.h"
#include "icliententitylist.h"
#include "probe_api.h"
#include "replay/ienginereplay.h"
#include "tier0/icommandline.h"
#include "tier1/convar.h"
#include "tier1/tier1.h"
#include "toolframework/ienginetool.h"

namespace {

// Set by RecordCommand when the engine dispatches probe_cmd, and read back by the dispatch test.
std::vector<std::string> g_commandArguments;
std::string g_commandArgS;

// Copies ArgC strings starting at ArgV, so a dispatch of "probe_cmd alpha beta" records three
// arguments and ArgS "alpha beta", the text after the command name.
void RecordCommand(const CCommand& command)
{
    g_commandArguments.assign(command.ArgV(), command.ArgV() + command.ArgC());
    g_commandArgS = command.ArgS();
}

// A completion callback that fills no entries and reports a count of 0; probe_cmd is built with it
// so that the command has a completion function.
int CompleteNothing(const char*, char[COMMAND_COMPLETION_MAXITEMS][COMMAND_COMPLETION_ITEM_LENGTH])
{
    return 0;
}

// Default "5", archived, no minimum, maximum 100, which are exactly the values the view and
// in-place tests expect. Static objects live across tests, so a value one test sets is still there
// in the next one unless that test sets its own.
ConVar probe_var("probe_var", "5", FCVAR_ARCHIVE, "A variable the engine sets", false, 0.0f, true, 100.0f);
// Flags 0, so the view test's FCVAR_ARCHIVE check reports hasFlag 0 for it; the FCVAR_CHEAT the
// engine adds later stays on this static object for the rest of the run.
ConCommand probe_cmd("probe_cmd", RecordCommand, "A command the engine runs", 0, CompleteNothing);

// Looks up an interface through the probe's factory and reports any return code other than
// IFACE_OK along with the version name. It still returns the pointer, so the caller's null check
// decides whether the test goes on.
template <class Interface>
Interface* FromEngine(const char* version)
{
    int returnCode = -1;
    auto* object = static_cast<Interface*>(Probe_EngineFactory(version, &returnCode));
    EXPECT_EQ(returnCode, IFACE_OK) << version;
    return object;
}

// Each fixture test connects tier1 to the probe's factory, passed as an array of one, and then
// registers the static console objects with the probe; TearDown undoes the two steps in reverse
// order.
class MsvcBoundary : public testing::Test {
protected:
    void SetUp() override
    {
        CreateInterfaceFn factory = &Probe_EngineFactory;
        ConnectTier1Libraries(&factory, 1);
        ConVar_Register();
    }
    void TearDown() override
    {
        ConVar_Unregister();
        DisconnectTier1Libraries();
    }
};

TEST_F(MsvcBoundary, EngineReadsOurConsoleObjectsThroughTheirTables)
{
    ProbeObjectView var{};
    // The flag argument is FCVAR_ARCHIVE, which probe_var has and probe_cmd lacks, so hasFlag
    // tells apart the two objects' IsFlagSet calls.
    ASSERT_EQ(Probe_ViewObject("probe_var", FCVAR_ARCHIVE, &var), 1);
    EXPECT_STREQ(var.name, "probe_var");
    EXPECT_STREQ(var.helpText, "A variable the engine sets");
    EXPECT_EQ(var.isCommand, 0);
    EXPECT_EQ(var.isRegistered, 1);
    // The answer the engine gets through the table must equal the identifier our own call returns.
    EXPECT_EQ(var.dllIdentifier, probe_var.GetDLLIdentifier());
    EXPECT_EQ(var.hasFlag, 1);

    ProbeObjectView command{};
    ASSERT_EQ(Probe_ViewObject("probe_cmd", FCVAR_ARCHIVE, &command), 1);
    EXPECT_STREQ(command.name, "probe_cmd");
    EXPECT_EQ(command.isCommand, 1);
    EXPECT_EQ(command.hasFlag, 0);

    // AddFlags, called by the engine through probe_cmd's table, must change our object, as
    // IsFlagSet then shows.
    ASSERT_EQ(Probe_AddFlags("probe_cmd", FCVAR_CHEAT), 1);
    EXPECT_TRUE(probe_cmd.IsFlagSet(FCVAR_CHEAT));
}

TEST_F(MsvcBoundary, EngineSetsOurVariableThroughEachOverload)
{
    // kProbeValueInt has the probe call SetValue(int), and the string "42" shows that this
    // overload also updated the text; the float and text kinds below reach the other two
    // overloads.
    ASSERT_EQ(Probe_SetVariable("probe_var", kProbeValueInt, 42, 0.0f, nullptr), 1);
    EXPECT_EQ(probe_var.GetInt(), 42);
    EXPECT_STREQ(probe_var.GetString(), "42");

    ASSERT_EQ(Probe_SetVariable("probe_var", kProbeValueFloat, 0, 2.5f, nullptr), 1);
    EXPECT_FLOAT_EQ(probe_var.GetFloat(), 2.5f);

    ASSERT_EQ(Probe_SetVariable("probe_var", kProbeValueText, 0, 0.0f, "17"), 1);
    EXPECT_STREQ(probe_var.GetString(), "17");
    EXPECT_EQ(probe_var.GetInt(), 17);
}

// The engine's inline accessors read a variable's fields where the SDK puts them.
TEST_F(MsvcBoundary, EngineReadsOurVariableInPlace)
{
    // Set from our side first, so the probe reads fields we wrote: 12.5 truncates to intValue 12,
    // and the 4-character text gives a buffer size of 5.
    probe_var.SetValue("12.5");
    ProbeVariableValue value{};
    ASSERT_EQ(Probe_ReadVariable("probe_var", &value), 1);
    EXPECT_STREQ(value.text, "12.5");
    EXPECT_EQ(value.textBufferSize, 5);
    EXPECT_FLOAT_EQ(value.floatValue, 12.5f);
    EXPECT_EQ(value.intValue, 12);
    EXPECT_STREQ(value.defaultValue, "5");
    EXPECT_EQ(value.hasMax, 1);
    EXPECT_FLOAT_EQ(value.maxValue, 100.0f);
}

TEST_F(MsvcBoundary, EngineDispatchesOurCommand)
{
    EXPECT_EQ(Probe_RunCommand("probe_cmd", "probe_cmd alpha beta"), 2);  // dispatched, can complete
    EXPECT_EQ(g_commandArguments, (std::vector<std::string>{"probe_cmd", "alpha", "beta"}));
    EXPECT_EQ(g_commandArgS, "alpha beta");
}

// The engine's `delete` goes through slot 0, which must destroy the complete object (a ConVar
// leaves the engine's console as it goes) and free it.
TEST_F(MsvcBoundary, EngineDeletesOurObjectThroughTheDestructorSlot)
{
    // The test requires the count to rise by one as soon as the variable is built, with no further
    // registration call.
    const int before = Probe_RegisteredCount();
    auto* heapVar = new ConVar("probe_heap_var", "1");
    ASSERT_EQ(Probe_RegisteredCount(), before + 1);

    // The probe takes a ConCommandBase pointer, so the cast hands it the base it calls slot 0 on;
    // the probe's delete frees heapVar, and nothing here deletes it.
    Probe_DeleteObject(static_cast<ConCommandBase*>(heapVar));
    EXPECT_EQ(Probe_RegisteredCount(), before);
    ProbeObjectView view{};
    // A lookup by name after the delete must find nothing, so the destructor reached through slot
    // 0 also took the variable out of the console.
    EXPECT_EQ(Probe_ViewObject("probe_heap_var", 0, &view), 0);
}

// Answers each call with what the probe checks, and records each call with its arguments.
class RecordingPlugin final : public IServerPluginCallbacks {
public:
    bool Load(CreateInterfaceFn interfaceFactory, CreateInterfaceFn gameServerFactory) override
    {
        // Records 1 when both factories are the same function, as the expected "Load 1" requires,
        // and returns true only when the factory gives a non-null object for
        // CVAR_INTERFACE_VERSION.
        Record("Load " + std::to_string(interfaceFactory == gameServerFactory));
        return interfaceFactory(CVAR_INTERFACE_VERSION, nullptr) != nullptr;
    }
    void Unload() override { Record("Unload"); }
    void Pause() override { Record("Pause"); }
    void UnPause() override { Record("UnPause"); }
    const char* GetPluginDescription() override
    {
        Record("GetPluginDescription");
        return "recording plugin";
    }
    void LevelInit(const char* mapName) override { Record("LevelInit " + std::string(mapName)); }
    void ServerActivate(edict_t* edictList, int edictCount, int clientMax) override
    {
        Record("ServerActivate " + Edict(edictList) + " " + std::to_string(edictCount) + " " +
               std::to_string(clientMax));
    }
    void GameFrame(bool simulating) override { Record("GameFrame " + std::to_string(simulating)); }
    void LevelShutdown() override { Record("LevelShutdown"); }
    void ClientActive(edict_t* entity) override { Record("ClientActive " + Edict(entity)); }
    void ClientDisconnect(edict_t* entity) override { Record("ClientDisconnect " + Edict(entity)); }
    void ClientPutInServer(edict_t* entity, const char* playerName) override
    {
        Record("ClientPutInServer " + Edict(entity) + " " + playerName);
    }
    void SetCommandClient(int index) override { Record("SetCommandClient " + std::to_string(index)); }
    void ClientSettingsChanged(edict_t* entity) override { Record("ClientSettingsChanged " + Edict(entity)); }
    PLUGIN_RESULT ClientConnect(bool* allowConnect, edict_t* entity, const char* name, const char* address,
                                char* reject, int maxRejectLength) override
    {
        Record("ClientConnect " + Edict(entity) + " " + name + " " + address + " " + std::to_string(maxRejectLength));
        *allowConnect = true;
        // Writes "reject14" into the engine's buffer, cut to maxRejectLength bytes including its
        // terminator.
        std::snprintf(reject, static_cast<std::size_t>(maxRejectLength), "reject14");
        return PLUGIN_OVERRIDE;
    }
    PLUGIN_RESULT ClientCommand(edict_t* entity, const CCommand& args) override
    {
        Record("ClientCommand " + Edict(entity) + " " + args.GetCommandString());
        return PLUGIN_STOP;
    }
    PLUGIN_RESULT NetworkIDValidated(const char* userName, const char* networkId) override
    {
        Record("NetworkIDValidated " + std::string(userName) + " " + networkId);
        return PLUGIN_CONTINUE;
    }
    void OnQueryCvarValueFinished(QueryCvarCookie_t cookie, edict_t* playerEntity, EQueryCvarValueStatus status,
                                  const char* cvarName, const char* cvarValue) override
    {
        Record("OnQueryCvarValueFinished " + std::to_string(cookie) + " " + Edict(playerEntity) + " " +
               std::to_string(status) + " " + cvarName + " " + cvarValue);
    }
    void OnEdictAllocated(edict_t* edict) override { Record("OnEdictAllocated " + Edict(edict)); }
    void OnEdictFreed(const edict_t* edict) override { Record("OnEdictFreed " + Edict(edict)); }

    // Holds the calls in arrival order, and the plugin test compares the list as a whole.
    std::vector<std::string> calls;

private:
    void Record(std::string call) { calls.push_back(std::move(call)); }
    // The probe passes 0x1000 + slot for every edict.
    static std::string Edict(const edict_t* edict)
    {
        // Subtracts the base, so 0x1006 becomes "edict6"; the number matches the slot of the
        // function that received it.
        return "edict" + std::to_string(reinterpret_cast<std::uintptr_t>(edict) - 0x1000);
    }
};

// Not a fixture test, because the plugin object needs no tier1 connection. The probe calls the 20
// functions in slot order and tags each argument with its slot, so a shifted table shows up as a
// wrong name or number in the list.
TEST(MsvcBoundaryPlugin, EngineCallsEveryPluginFunctionInTableOrder)
{
    RecordingPlugin plugin;
    int loadResult = 0;
    const char* description =
        Probe_DrivePlugin(static_cast<IServerPluginCallbacks*>(&plugin), &Probe_EngineFactory, &loadResult);

    EXPECT_EQ(loadResult, 1);  // also -1 when an answer did not come back intact
    EXPECT_STREQ(description, "recording plugin");
    EXPECT_EQ(plugin.calls,
              (std::vector<std::string>{
                  "Load 1",
                  "Unload",
                  "Pause",
                  "UnPause",
                  "GetPluginDescription",
                  "LevelInit map5",
                  "ServerActivate edict6 60 600",
                  "GameFrame 1",
                  "LevelShutdown",
                  "ClientActive edict9",
                  "ClientDisconnect edict10",
                  "ClientPutInServer edict11 player11",
                  "SetCommandClient 12",
                  "ClientSettingsChanged edict13",
                  "ClientConnect edict14 name14 address14 14",
                  "ClientCommand edict15 command15 arg",
                  "NetworkIDValidated user16 id16",
                  "OnQueryCvarValueFinished 17 edict17 0 cvar17 value17",
                  "OnEdictAllocated edict18",
                  "OnEdictFreed edict19",
              }));
}

TEST_F(MsvcBoundary, WeCallTheEngineConsole)
{
    ASSERT_NE(cvar, nullptr);
    // The engine hands back our variable's own address, so the pointer crossed between tables with
    // no adjustment.
    EXPECT_EQ(cvar->FindVar("probe_var"), &probe_var);
    EXPECT_EQ(cvar->FindCommand("probe_cmd"), &probe_cmd);
    // probe_var is a variable, so the command lookup must return null for it.
    EXPECT_EQ(cvar->FindCommand("probe_var"), nullptr);
    const int count = Probe_RegisteredCount();
    EXPECT_EQ(count, Probe_RegisteredCount());
    EXPECT_NE(cvar->GetCommands(), nullptr);

    // Through IConVar, as ConVarRef sets the engine's variables.
    ConVarRef("probe_var").SetValue(9);
    EXPECT_EQ(probe_var.GetInt(), 9);
}

TEST_F(MsvcBoundary, WeCallTheEngineClient)
{
    // Each value below is the probe's fixed answer from a different slot, so a shifted table gives
    // a wrong value or calls a function with the wrong return type.
    IVEngineClient* engine = FromEngine<IVEngineClient>(VENGINE_CLIENT_INTERFACE_VERSION);
    ASSERT_NE(engine, nullptr);
    int width = 0, height = 0;
    engine->GetScreenSize(width, height);
    EXPECT_EQ(width, 1280);
    EXPECT_EQ(height, 720);
    EXPECT_EQ(engine->GetLocalPlayer(), 7);
    EXPECT_TRUE(engine->IsPlayingDemo());
    EXPECT_EQ(engine->GetDemoPlaybackTick(), 1234);
    EXPECT_FALSE(engine->IsDemoSkipping());
    int modeCount = 0;
    vmode_t* modes = nullptr;
    // Both results come back through reference parameters: the count, and a pointer to the probe's
    // array, which is read at index 1 below.
    engine->GetVideoModes(modeCount, modes);
    ASSERT_EQ(modeCount, 2);
    EXPECT_EQ(modes[1].width, 1920);
    EXPECT_EQ(modes[1].refreshRate, 144);
    engine->ClientCmd_Unrestricted("echo across");
    // The probe keeps the last line it was given, so the text shows that the string reached
    // ClientCmd_Unrestricted.
    EXPECT_STREQ(Probe_LastCommandLine(), "echo across");
}

TEST_F(MsvcBoundary, WeCallTheEngineToolReplayEntityListAndGameUI)
{
    IEngineTool* tool = FromEngine<IEngineTool>(VENGINETOOL_INTERFACE_VERSION);
    ASSERT_NE(tool, nullptr);
    CreateInterfaceFn clientFactory = nullptr;
    // The factory comes back through a reference parameter and is then used to reach the entity
    // list.
    tool->GetClientFactory(clientFactory);
    ASSERT_NE(clientFactory, nullptr);
    auto* entities = static_cast<IClientEntityList*>(clientFactory(VCLIENTENTITYLIST_INTERFACE_VERSION, nullptr));
    ASSERT_NE(entities, nullptr);
    // The probe has an entity at index 7 and none at 8, so both outcomes of the same slot are
    // checked.
    EXPECT_NE(entities->GetClientEntity(7), nullptr);
    EXPECT_EQ(entities->GetClientEntity(8), nullptr);

    IEngineReplay* replay = FromEngine<IEngineReplay>(ENGINE_REPLAY_INTERFACE_VERSION);
    ASSERT_NE(replay, nullptr);
    demoheader_t header{};
    ASSERT_TRUE(replay->ReadDemoHeader("probe.dem", header));
    EXPECT_STREQ(header.demofilestamp, "HL2DEMO");
    EXPECT_STREQ(header.mapname, "probe_map");
    EXPECT_EQ(header.playback_ticks, 4321);
    // Any file other than probe.dem must fail, so a true here would show the call landing
    // somewhere else.
    EXPECT_FALSE(replay->ReadDemoHeader("other.dem", header));

    // The plugin only takes the menu handler's address from slot 6; calling it must land there too.
    IGameUI* gameUI = FromEngine<IGameUI>(GAMEUI_INTERFACE_VERSION);
    ASSERT_NE(gameUI, nullptr);
    gameUI->OnMenuOpened();
}

TEST_F(MsvcBoundary, WeCallTheEngineFileSystemThroughBothTables)
{
    // Open, Write, Close and FileExists go through the IBaseFileSystem table at its offset in the
    // object, while RelativePathToFullPath and RemoveFile go through the primary table.
    IFileSystem* files = FromEngine<IFileSystem>(FILESYSTEM_INTERFACE_VERSION);
    ASSERT_NE(files, nullptr);
    FileHandle_t file = files->Open("probe.txt", "wb", "MOD");
    ASSERT_NE(file, FILESYSTEM_INVALID_HANDLE);
    EXPECT_EQ(files->Write("abc", 3, file), 3);
    files->Close(file);
    EXPECT_TRUE(files->FileExists("probe.txt", "MOD"));

    char fullPath[64] = "unchanged";
    // Called with four arguments; the returned text must equal the buffer's new contents, which
    // replace "unchanged".
    EXPECT_STREQ(files->RelativePathToFullPath("probe.txt", nullptr, fullPath, sizeof fullPath), fullPath);
    EXPECT_STREQ(fullPath, "C:\\game\\mod\\probe.txt");

    files->RemoveFile("probe.txt", "MOD");
    // The probe records the removed name, and FileExists then reports the file as gone.
    EXPECT_STREQ(Probe_LastRemovedFile(), "probe.txt");
    EXPECT_FALSE(files->FileExists("probe.txt", "MOD"));
}

TEST(MsvcBoundaryCommandLine, WeCallEachOverloadAndTheParameterCheck)
{
    // The probe returns an untyped pointer, and the cast fixes which table the calls below use;
    // the test needs no fixture.
    auto* commandLine = static_cast<ICommandLine*>(Probe_CommandLine());
    const char* value = nullptr;
    // CheckParm returns the matched parameter and writes the text after it through the out
    // pointer; for an absent parameter with a null out pointer it returns null.
    EXPECT_STREQ(commandLine->CheckParm("-probe", &value), "-probe");
    EXPECT_STREQ(value, "7");
    EXPECT_EQ(commandLine->CheckParm("-nosteam", nullptr), nullptr);
    // The int overload of ParmValue must parse the same value, 7.
    EXPECT_EQ(commandLine->ParmValue("-probe", 0), 7);
    EXPECT_STREQ(commandLine->GetParm(2), "7");

    commandLine->CreateCmdLine("game.exe -text");
    EXPECT_STREQ(commandLine->GetCmdLine(), "game.exe -text");
    char program[] = "game.exe";
    char* argv[] = {program};
    commandLine->CreateCmdLine(1, argv);
    // The argv overload answers with "(from argv)" appended, so the two CreateCmdLine calls show
    // which slot each one reached.
    EXPECT_STREQ(commandLine->GetCmdLine(), "game.exe (from argv)");
}

}  // namespace
