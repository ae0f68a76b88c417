// Console objects registered with the game's own console registry (vstdlib's "VEngineCvar004"),
// which links registered objects through their m_pNext, nulls it for a name it already has, and
// nulls it again when it lets an object go.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/sdk_test_module.h"
#include "game_console.h"
#include "tier1/tier1.h"

using namespace kv::sdk;

namespace {

ICvar* GameRegistry()
{
    return GameConsoleRegistry();
}

class TestModule {
public:
    explicit TestModule(const char* name)
        : m_module(Sys_LoadModule((std::string(KV_SDK_TEST_MODULE_DIR) + "/" + name + ".dll").c_str()))
    {
        const CreateInterfaceFn factory = Sys_GetFactory(m_module);
        m_api = factory ? static_cast<ISdkTestModule*>(factory(SDK_TEST_MODULE_VERSION, nullptr)) : nullptr;
        if (m_api) m_api->Connect(&GameConsoleRegistryFactory);
    }
    ~TestModule()
    {
        if (m_api) {
            m_api->Unregister();
            m_api->Disconnect();
        }
        Sys_UnloadModule(m_module);
    }
    ISdkTestModule* operator->() const { return m_api; }
    explicit operator bool() const { return m_api != nullptr; }

private:
    CSysModule* m_module;
    ISdkTestModule* m_api = nullptr;
};

const std::vector<std::string> kTakenNames = {"panel_test_title_safe", "tf_debug_tabcontainer", "vgui_cache_res_files"};

std::vector<std::string> Missing(const std::vector<std::string>& names)
{
    std::vector<std::string> missing;
    for (const std::string& name : names)
        if (!GameRegistry()->FindCommandBase(name.c_str())) missing.push_back(name);
    return missing;
}

// The game's client has the vgui controls' variables before the plugin comes; the plugin's own
// objects after those names must register all the same, also after an unload.
TEST(GameConsole, EveryObjectIsFoundAlsoWhenTheGameHasTheNameAndAfterUnloadAndLoad)
{
    ASSERT_NE(GameRegistry(), nullptr);
    TestModule game("SdkModuleA");
    TestModule plugin("SdkModuleB");
    ASSERT_TRUE(game && plugin);
    game->Register();
    const std::vector<std::string> own = {"SdkModuleB_var", "SdkModuleB_cmd"};

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first load" : "after unload and load");
        plugin->Register();
        EXPECT_EQ(Missing(own), std::vector<std::string>{});
        EXPECT_EQ(GameRegistry()->FindVar("SdkModuleB_var")->GetDLLIdentifier(), plugin->Identifier());
        EXPECT_TRUE(GameRegistry()->FindCommand("SdkModuleB_cmd") != nullptr);
        // A taken name still answers with the game's object.
        for (const std::string& name : kTakenNames)
            EXPECT_EQ(GameRegistry()->FindVar(name.c_str())->GetDLLIdentifier(), game->Identifier()) << name;

        plugin->Unregister();
        EXPECT_EQ(Missing(own), own);
        EXPECT_EQ(Missing(kTakenNames), std::vector<std::string>{});
    }
}

// The module's variables connect to the registry of a running engine as the plugin's do.
class GameConsoleVariables : public testing::Test {
protected:
    void SetUp() override
    {
        CreateInterfaceFn factories[] = {&GameConsoleRegistryFactory};
        ConnectTier1Libraries(factories, 1);
        ASSERT_EQ(cvar, GameRegistry());
        ConVar_Register(0, nullptr);
    }
    void TearDown() override
    {
        ConVar_Unregister();
        DisconnectTier1Libraries();
    }
};

std::vector<std::string> g_globalChanges;

void RecordGlobalChange(IConVar* var, const char* oldValue, float)
{
    g_globalChanges.push_back(std::string(var->GetName()) + ": " + oldValue + " -> " +
                              static_cast<ConVar*>(var)->GetString());
}

TEST_F(GameConsoleVariables, AChangeReachesTheEnginesGlobalChangeCallbacks)
{
    ConVar var("sdk_test_global_change", "1", 0, "a variable the engine watches");
    g_globalChanges.clear();
    GameRegistry()->InstallGlobalChangeCallback(&RecordGlobalChange);
    var.SetValue("2");
    static_cast<IConVar&>(var).SetValue(3);
    GameRegistry()->RemoveGlobalChangeCallback(&RecordGlobalChange);
    var.SetValue("4");
    EXPECT_EQ(g_globalChanges,
              (std::vector<std::string>{"sdk_test_global_change: 1 -> 2", "sdk_test_global_change: 2 -> 3"}));
}

TEST_F(GameConsoleVariables, TheRegistryFindsVariablesAndCommandsApart)
{
    ConVar var("sdk_test_found_var", "1");
    ConCommand command("sdk_test_found_cmd", [](const CCommand&) {});
    EXPECT_EQ(GameRegistry()->FindVar("sdk_test_found_var"), &var);
    EXPECT_EQ(GameRegistry()->FindCommand("sdk_test_found_cmd"), &command);
    EXPECT_EQ(GameRegistry()->FindVar("sdk_test_found_cmd"), nullptr);
    EXPECT_EQ(GameRegistry()->FindCommand("sdk_test_found_var"), nullptr);
    const ICvar* constRegistry = GameRegistry();
    EXPECT_EQ(constRegistry->FindVar("sdk_test_found_var"), &var);
}

}  // namespace
