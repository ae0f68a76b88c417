#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "plugin/interfaces.h"
#include "plugin/steam_context.h"
#include "steam/steam_api.h"
#include "spew_channels.h"
#include "support/console_capture.h"
#include "tier0/dbg.h"
#include "tier0/platform.h"
#include "tier1/tier1.h"
#include "tier2/tier2.h"
#include "toolframework/ienginetool.h"

using namespace kv::plugin;
using namespace kv::sdk;

namespace {

// An engine of the test's own: serves a distinct object for every version unless withheld, and
// records what it was asked, in order.
std::vector<std::string> g_engineAsked;
std::vector<std::string> g_clientAsked;
std::vector<std::string> g_withheld;
bool g_clientFactoryNull = false;
std::map<std::string, int> g_objects;

// The name is logged before the withheld check, so a refused request still shows in the order
// lists. A withheld name gets null with return code 1; any other gets code 0 and the address of
// its map entry, created on first use. Map entries keep their address, so every later request and
// the tests' own &g_objects[name] see the same pointer.
void* Serve(std::vector<std::string>& asked, const char* name, int* returnCode)
{
    asked.push_back(name);
    for (const std::string& withheld : g_withheld)
        if (withheld == name) {
            if (returnCode) *returnCode = 1;
            return nullptr;
        }
    if (returnCode) *returnCode = 0;
    return &g_objects[name];
}

void* ClientFactory(const char* name, int* returnCode)
{
    return Serve(g_clientAsked, name, returnCode);
}

class FakeEngineTool : public IEngineTool {
public:
    void GetClientFactory(CreateInterfaceFn& factory) override
    {
        factory = g_clientFactoryNull ? nullptr : &ClientFactory;
    }
} g_engineTool;

// The tool version is answered here, before Serve, so g_withheld cannot refuse it and its return
// code is left unwritten.
void* EngineFactory(const char* name, int* returnCode)
{
    if (std::strcmp(name, "VENGINETOOL003") == 0) {
        g_engineAsked.push_back(name);
        return &g_engineTool;
    }
    return Serve(g_engineAsked, name, returnCode);
}

struct FatalError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Installed as the error handler: throwing unwinds out of InitInterfaces, so a test can catch the
// fatal message and then inspect the globals.
[[noreturn]] void ThrowFatal(const char* message)
{
    throw FatalError(message);
}

// The order in which the engine factory must be asked last. Tests compare only the tail of
// g_engineAsked, since other engine versions, such as the console, are asked before these.
const std::vector<std::string> kEngineVersions = {
    "VCLIENTENGINETOOLS001",  "VEngineClient014",       "VENGINETOOL003",       "GAMEEVENTSMANAGER002",
    "VModelInfoClient006",    "VEngineRenderView014",   "VMaterialSystem082",   "ShaderApi030",
    "VFileSystem022",         "VDebugOverlay003",       "EngineTraceClient003", "SpatialPartition001",
    "ClientRenderTargets001", "StaticPropMgrClient004", "EngineReplay001"};

class InterfaceAcquisition : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_engineAsked.clear();
        g_clientAsked.clear();
        g_withheld.clear();
        g_clientFactoryNull = false;
        // Steam initialises and serves every accessor unless a test reconfigures it.
        SteamStandIn_Configure(true, nullptr);
        // The previous handler is kept so that TearDown can put it back.
        previousHandler_ = SetErrorHandler(&ThrowFatal);
        previousDirectory_ = Sys_GetModuleDirectory();
        Sys_SetModuleDirectory(KV_FAKE_GAMEUI_DIR);
    }
    void TearDown() override
    {
        // Releasing here nulls the globals even when a test ended by exception, so each test
        // starts from nothing.
        ShutdownInterfaces();
        SetErrorHandler(previousHandler_);
        Sys_SetModuleDirectory(previousDirectory_.c_str());
    }

    // Reads the Steam context as a flat array of pointers; field n is element n-1.
    static void** SteamFields() { return reinterpret_cast<void**>(g_SteamContext); }

    ErrorHandlerFunc_t previousHandler_ = nullptr;
    std::string previousDirectory_;
};

TEST_F(InterfaceAcquisition, AsksTheEngineAndClientInOrderAndKeepsTheirInterfaces)
{
    InitInterfaces(&EngineFactory);

    ASSERT_GE(g_engineAsked.size(), kEngineVersions.size());
    // Takes the last kEngineVersions.size() names asked, e.g. the final 15 requests.
    std::vector<std::string> lastAsked(g_engineAsked.end() - kEngineVersions.size(), g_engineAsked.end());
    EXPECT_EQ(lastAsked, kEngineVersions);
    EXPECT_EQ(g_clientAsked,
              (std::vector<std::string>{"VClient017", "VClientEntityList003", "VClientPrediction001",
                                        "ClientLeafSystem002"}));

    EXPECT_EQ(static_cast<void*>(g_EngineClient), &g_objects["VEngineClient014"]);
    EXPECT_EQ(static_cast<void*>(g_EngineTool), &g_engineTool);
    EXPECT_EQ(static_cast<void*>(g_EngineReplay), &g_objects["EngineReplay001"]);
    EXPECT_EQ(static_cast<void*>(g_EntityList), &g_objects["VClientEntityList003"]);
    EXPECT_EQ(static_cast<void*>(cvar), &g_objects["VEngineCvar004"]);
    EXPECT_EQ(static_cast<void*>(g_FileSystem), &g_objects["VFileSystem022"]);
    // GameUI comes from the fake module rather than these factories, so only its presence is
    // checked here.
    ASSERT_NE(g_GameUI, nullptr);

    // TearDown calls ShutdownInterfaces again after this, so a second call must be harmless.
    ShutdownInterfaces();
    EXPECT_EQ(g_EngineClient, nullptr);
    EXPECT_EQ(g_EngineTool, nullptr);
    EXPECT_EQ(g_EntityList, nullptr);
    EXPECT_EQ(g_SteamContext, nullptr);
    EXPECT_EQ(cvar, nullptr);
    EXPECT_EQ(g_FileSystem, nullptr);
}

TEST_F(InterfaceAcquisition, WithheldReplayInterfaceIsStoredAsNull)
{
    g_withheld = {"EngineReplay001"};
    InitInterfaces(&EngineFactory);
    EXPECT_EQ(g_EngineReplay, nullptr);
    EXPECT_NE(g_EntityList, nullptr);
    EXPECT_NE(g_SteamContext, nullptr);
}

TEST_F(InterfaceAcquisition, NullEngineFactoryIsFatalBeforeAnythingElse)
{
    try {
        InitInterfaces(nullptr);
        FAIL() << "InitInterfaces returned";
    } catch (const FatalError& error) {
        EXPECT_STREQ(error.what(), "factory is null");
    }
    EXPECT_EQ(cvar, nullptr);
    EXPECT_EQ(g_EngineClient, nullptr);
    EXPECT_EQ(g_SteamContext, nullptr);
}

TEST_F(InterfaceAcquisition, NullClientFactoryIsFatalBeforeTheClientAndSteam)
{
    g_clientFactoryNull = true;
    try {
        InitInterfaces(&EngineFactory);
        FAIL() << "InitInterfaces returned";
    } catch (const FatalError& error) {
        EXPECT_STREQ(error.what(), "gameClientFactory is null");
    }
    // Every engine request up to EngineReplay001 is made before the client factory is fetched;
    // once it is null, no client version is asked and no Steam context is built.
    EXPECT_EQ(g_engineAsked.back(), "EngineReplay001");
    EXPECT_TRUE(g_clientAsked.empty());
    EXPECT_EQ(g_SteamContext, nullptr);
}

TEST_F(InterfaceAcquisition, MissingEngineToolIsTheSameFatalErrorNotACrash)
{
    // This has no effect on the tool, which EngineFactory serves itself; the captureless lambda
    // below, usable as a plain factory, refuses it instead.
    g_withheld = {"VENGINETOOL003"};
    // The fake serves the tool itself; withholding it means serving null.
    auto engineWithoutTool = [](const char* name, int* returnCode) -> void* {
        if (std::strcmp(name, "VENGINETOOL003") == 0) return nullptr;
        return EngineFactory(name, returnCode);
    };
    EXPECT_THROW(InitInterfaces(engineWithoutTool), FatalError);
    EXPECT_TRUE(g_clientAsked.empty());
}

// Without the console no command or variable of the plugin could exist: the plugin refuses, naming
// the interface, and leaves nothing connected, so that a later load with a console connects afresh.
TEST_F(InterfaceAcquisition, MissingConsoleRefusesTheLoadAndLeavesNothingConnected)
{
    g_withheld = {"VEngineCvar004"};
    {
        kv::test::ConsoleCapture console;
        // A missing console is not fatal: InitInterfaces returns false and warns once.
        EXPECT_FALSE(InitInterfaces(&EngineFactory));
        EXPECT_EQ(console.Warnings(),
                  std::vector<std::string>{"kelvarin: the game does not serve the interface \"VEngineCvar004\"\n"});
    }
    EXPECT_EQ(cvar, nullptr);
    EXPECT_EQ(g_FileSystem, nullptr);
    EXPECT_EQ(g_EngineClient, nullptr);
    EXPECT_EQ(g_SteamContext, nullptr);
    EXPECT_TRUE(g_clientAsked.empty());
    // The console is asked for before the engine client, so the refusal comes before that request
    // is made.
    EXPECT_EQ(std::count(g_engineAsked.begin(), g_engineAsked.end(), "VEngineClient014"), 0);

    // Same process, same factories: a reload after a refusal must connect everything afresh.
    g_withheld.clear();
    EXPECT_TRUE(InitInterfaces(&EngineFactory));
    EXPECT_EQ(static_cast<void*>(cvar), &g_objects["VEngineCvar004"]);
}

struct SteamCase {
    const char* name;
    bool initOk;
    const char* missing;
    int filledFields;  // fields 1..filledFields are set, the rest null
    // Fields within 1..filledFields that are still expected null.
    std::vector<int> nullAmongFilled;
};

class SteamContextFill : public InterfaceAcquisition, public ::testing::WithParamInterface<SteamCase> {};

TEST_P(SteamContextFill, FillsFieldsInStepOrderUntilTheFirstNull)
{
    const SteamCase& c = GetParam();
    SteamStandIn_Configure(c.initOk, c.missing);
    InitInterfaces(&EngineFactory);
    ASSERT_NE(g_SteamContext, nullptr);

    // Fill steps 1-6 are fields 1-6; step 7 is field 9; steps 8 and 9 are fields 7 and 8; then in order.
    for (int field = 1; field <= 23; ++field) {
        // Example UserStatsMissing (filledFields 9, nullAmongFilled {7, 8}): fill steps 1-7 set
        // fields 1-6 and 9, step 8 fails, so fields 7 and 8 stay null and 10-23 are never reached.
        bool expectSet = field <= c.filledFields &&
            std::find(c.nullAmongFilled.begin(), c.nullAmongFilled.end(), field) == c.nullAmongFilled.end();
        EXPECT_EQ(SteamFields()[field - 1] != nullptr, expectSet) << "field " << field;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SteamContextFill,
    ::testing::Values(SteamCase{"AllServed", true, nullptr, 23, {}}, SteamCase{"InitFails", false, nullptr, 0, {}},
                      SteamCase{"MatchmakingServersMissing", true, "SteamMatchMakingServers002", 6, {}},
                      SteamCase{"UserStatsMissing", true, "STEAMUSERSTATS_INTERFACE_VERSION012", 9, {7, 8}},
                      SteamCase{"InputMissing", true, "SteamInput006", 22, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(InterfaceAcquisition, SteamInitFailureAsksNoAccessor)
{
    SteamStandIn_Configure(false, nullptr);
    InitInterfaces(&EngineFactory);
    EXPECT_STREQ(SteamStandIn_Requests(), "");
}

TEST_F(InterfaceAcquisition, GameUIModuleIsLoadedOnceAndAskedAtEveryLoad)
{
    InitInterfaces(&EngineFactory);
    void* firstGameUI = g_GameUI;
    ShutdownInterfaces();
    InitInterfaces(&EngineFactory);

    // RTLD_NOLOAD only finds a module that is already mapped, without loading it; the dlclose
    // drops just the reference taken here.
    void* module = dlopen(KV_FAKE_GAMEUI_DIR "/GameUI.dll", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(module, nullptr);
    auto loads = reinterpret_cast<int (*)()>(dlsym(module, "FakeGameUI_Loads"));
    auto factoryCalls = reinterpret_cast<int (*)()>(dlsym(module, "FakeGameUI_FactoryCalls"));
    auto gameUI = reinterpret_cast<void* (*)()>(dlsym(module, "FakeGameUI_Interface"));
    dlclose(module);
    // One run of the module's static constructor across two InitInterfaces calls means the plugin
    // did not load the module a second time.
    EXPECT_EQ(loads(), 1);
    // Every test of this fixture loads the plugin's interfaces; the module stays loaded throughout.
    EXPECT_GE(factoryCalls(), 2);
    EXPECT_EQ(static_cast<void*>(g_GameUI), gameUI());
    // Both loads got the same interface object from the module's factory.
    EXPECT_EQ(firstGameUI, gameUI());
}

}  // namespace
