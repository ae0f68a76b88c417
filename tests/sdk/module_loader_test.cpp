// Loading game modules by name, the demand loader, and two modules that each compile the tier1
// code in without their statics or exported names getting mixed up.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "fake_cvar.h"
#include "fixtures/sdk_test_module.h"
#include "tier0/platform.h"
#include "tier1/interface.h"
#include "tier1/tier1.h"

namespace {

const std::string kModuleDir = KV_SDK_TEST_MODULE_DIR;

bool IsLoaded(const std::string& path)
{
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle) dlclose(handle);
    return handle != nullptr;
}

ISdkTestModule* ModuleInterface(CreateInterfaceFn factory)
{
    return factory ? static_cast<ISdkTestModule*>(factory(SDK_TEST_MODULE_VERSION, nullptr)) : nullptr;
}

// Points the game's module folder somewhere for one test.
class ModuleFolder {
public:
    explicit ModuleFolder(const std::string& folder) { Sys_SetModuleDirectory(folder.c_str()); }
    ~ModuleFolder() { Sys_SetModuleDirectory(nullptr); }
};

// An empty folder of the test's own.
class TempFolder {
public:
    TempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "kv-sdk-XXXXXX").string();
        m_path = mkdtemp(pattern.data());
    }
    ~TempFolder() { std::filesystem::remove_all(m_path); }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

TEST(SysLoadModule, FindsTheModuleInTheGameFolderByBareName)
{
    ModuleFolder folder(kModuleDir);
    CSysModule* module = Sys_LoadModule("SdkModuleA");  // ".dll" added
    ASSERT_NE(module, nullptr);
    ISdkTestModule* api = ModuleInterface(Sys_GetFactory(module));
    ASSERT_NE(api, nullptr);
    EXPECT_STREQ(api->Name(), "SdkModuleA");

    // A loaded module is found by file name, without regard to case, wherever the folder points.
    ModuleFolder elsewhere("/nonexistent");
    CSysModule* again = Sys_LoadModule("sdkmodulea.DLL");
    EXPECT_EQ(again, module);
    Sys_UnloadModule(again);
    Sys_UnloadModule(module);
    EXPECT_FALSE(IsLoaded(kModuleDir + "/SdkModuleA.dll"));
}

TEST(SysLoadModule, MissingModulesFailCleanly)
{
    TempFolder empty;
    ModuleFolder folder(empty.Path());
    EXPECT_EQ(Sys_LoadModule("SdkModuleA"), nullptr);  // exists, but not in the game's folder
    EXPECT_EQ(Sys_LoadModule("NoSuchModule"), nullptr);
    EXPECT_EQ(Sys_LoadModule(""), nullptr);
    EXPECT_EQ(Sys_LoadModule(nullptr), nullptr);
    EXPECT_EQ(Sys_GetFactory(nullptr), nullptr);
    Sys_UnloadModule(nullptr);
}

TEST(CDllDemandLoader, LoadsOnceAndUnloadsWhatItLoaded)
{
    ModuleFolder folder(kModuleDir);
    const std::string path = kModuleDir + "/SdkModuleA.dll";
    {
        CDllDemandLoader loader("SdkModuleA");
        EXPECT_FALSE(IsLoaded(path));  // nothing before the first demand
        const CreateInterfaceFn factory = loader.GetFactory();
        ASSERT_NE(factory, nullptr);
        EXPECT_EQ(loader.GetFactory(), factory);
        EXPECT_STREQ(ModuleInterface(factory)->Name(), "SdkModuleA");
        EXPECT_TRUE(IsLoaded(path));
    }
    EXPECT_FALSE(IsLoaded(path));

    // A module someone else loaded stays when the loader goes.
    CSysModule* held = Sys_LoadModule("SdkModuleA");
    ASSERT_NE(held, nullptr);
    {
        CDllDemandLoader loader("SdkModuleA");
        EXPECT_NE(loader.GetFactory(), nullptr);
    }
    EXPECT_TRUE(IsLoaded(path));
    Sys_UnloadModule(held);
}

TEST(CDllDemandLoader, AFailedLoadIsNotRetried)
{
    TempFolder game;
    ModuleFolder folder(game.Path());
    CDllDemandLoader loader("LateModule");
    EXPECT_EQ(loader.GetFactory(), nullptr);

    std::filesystem::copy_file(kModuleDir + "/SdkModuleB.dll", game.Path() + "/LateModule.dll");
    EXPECT_EQ(loader.GetFactory(), nullptr);

    CDllDemandLoader fresh("LateModule");
    EXPECT_NE(fresh.GetFactory(), nullptr);
}

TEST(ModuleCopies, EachModuleKeepsItsOwnConsoleRegistryAndExports)
{
    // Module A's names are global, as those of a module the executable links are: without
    // -Bsymbolic, module B's own references to CreateInterface and cvar would bind to A's.
    void* moduleA = dlopen((kModuleDir + "/SdkModuleA.dll").c_str(), RTLD_NOW | RTLD_GLOBAL);
    ASSERT_NE(moduleA, nullptr);
    ModuleFolder folder(kModuleDir);
    CSysModule* moduleB = Sys_LoadModule("SdkModuleB");
    ASSERT_NE(moduleB, nullptr);

    ISdkTestModule* a = ModuleInterface(reinterpret_cast<CreateInterfaceFn>(dlsym(moduleA, "CreateInterface")));
    ISdkTestModule* b = ModuleInterface(Sys_GetFactory(moduleB));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_STREQ(a->Name(), "SdkModuleA");
    EXPECT_STREQ(b->Name(), "SdkModuleB");

    // Only the two names leave a module; the registries stay inside.
    EXPECT_NE(dlsym(moduleB, "cvar"), nullptr);
    EXPECT_EQ(dlsym(moduleB, "_ZN12InterfaceReg15s_pInterfaceRegsE"), nullptr);
    EXPECT_EQ(dlsym(moduleB, "_Z15ConVar_RegisteriP23IConCommandBaseAccessor"), nullptr);

    FakeCvar console;
    g_FactoryCvar = &console;
    b->Connect(&FakeCvarFactory);
    EXPECT_EQ(b->Console(), static_cast<ICvar*>(&console));
    EXPECT_EQ(a->Console(), nullptr);
    EXPECT_EQ(cvar, nullptr);  // this executable's copy

    a->Connect(&FakeCvarFactory);
    b->Register();
    a->Register();
    // Each module's own objects, after the vgui controls' variables each compiles in.
    const auto ownNames = [&console] {
        std::vector<std::string> names;
        for (const std::string& name : console.Names())
            if (name.starts_with("SdkModule")) names.push_back(name);
        return names;
    };
    EXPECT_EQ(ownNames(),
              (std::vector<std::string>{"SdkModuleB_var", "SdkModuleB_cmd", "SdkModuleA_var", "SdkModuleA_cmd"}));
    EXPECT_NE(a->Identifier(), b->Identifier());

    a->Unregister();
    EXPECT_EQ(ownNames(), (std::vector<std::string>{"SdkModuleB_var", "SdkModuleB_cmd"}));
    b->Unregister();
    EXPECT_TRUE(console.Names().empty());

    a->Disconnect();
    b->Disconnect();
    g_FactoryCvar = nullptr;
    Sys_UnloadModule(moduleB);
    dlclose(moduleA);
}

}  // namespace
