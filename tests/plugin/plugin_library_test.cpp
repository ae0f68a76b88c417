// The plugin library as the engine sees it: loaded by path, asked through its one exported factory.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include "engine/iserverplugin.h"
#include "tier1/interface.h"

namespace {

// The plugin library is opened once for the whole suite with RTLD_LOCAL, and closed in
// TearDownTestSuite; dlerror explains a failed open.
class PluginLibrary : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        library_ = dlopen(KV_PLUGIN_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library_, nullptr) << dlerror();
        // Left null if the symbol is missing; the first test asserts on it.
        createInterface_ = reinterpret_cast<CreateInterfaceFn>(dlsym(library_, "CreateInterface"));
    }
    static void TearDownTestSuite() { dlclose(library_); }

    static inline void* library_ = nullptr;
    static inline CreateInterfaceFn createInterface_ = nullptr;
};

TEST_F(PluginLibrary, ExportsTheFactoryAndTheConsolePointer)
{
    ASSERT_NE(createInterface_, nullptr);
    auto** cvarExport = static_cast<void**>(dlsym(library_, "cvar"));
    ASSERT_NE(cvarExport, nullptr);
    // The exported variable holds null while the plugin is not loaded.
    EXPECT_EQ(*cvarExport, nullptr) << "cvar is set only while the plugin is loaded";
    // Internal names stay inside the library.
    EXPECT_EQ(dlsym(library_, "_ZN2kv6plugin10GetModulesB5cxx11Ev"), nullptr);
}

TEST_F(PluginLibrary, ServesThePluginOnlyUnderItsExactVersionName)
{
    struct Case {
        const char* name;
        bool served;
    } cases[] = {
        {"ISERVERPLUGINCALLBACKS003", true},   {"iserverplugincallbacks003", false},
        {"ISERVERPLUGINCALLBACKS002", false},  {"ISERVERPLUGINCALLBACKS", false},
        {"ISERVERPLUGINCALLBACKS0031", false}, {"", false},
    };
    // The pointer that every correctly named request must return.
    void* plugin = createInterface_("ISERVERPLUGINCALLBACKS003", nullptr);
    ASSERT_NE(plugin, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // -1 shows whether the factory wrote a return code at all.
        int returnCode = -1;
        void* result = createInterface_(c.name, &returnCode);
        EXPECT_EQ(result, c.served ? plugin : nullptr);
        EXPECT_EQ(returnCode, c.served ? 0 : 1);
        // Asking again with no return-code pointer must give the same result as the first call.
        EXPECT_EQ(createInterface_(c.name, nullptr), result);  // a null return-code pointer is fine
    }
    EXPECT_STREQ(static_cast<IServerPluginCallbacks*>(plugin)->GetPluginDescription(), "kelvarin 0.0.1 (9d41c7b)");
}

}  // namespace
