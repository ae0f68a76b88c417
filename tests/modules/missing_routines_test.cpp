// The fix modules on a client build that lacks their routines: the load fails, saying which routine it
// missed, and the unload is harmless.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include "modules/demo_particle_fix.h"
#include "modules/no_steam.h"
#include "plugin/interfaces.h"
#include "support/console_capture.h"
#include "support/fake_engine_client.h"
#include "tier0/icommandline.h"

using kv::plugin::g_EngineClient;
using namespace kv::modules;

namespace {

TEST(MissingRoutines, ModulesThatNeedThemFailToLoadSayWhyAndUnloadCleanly)
{
    void* client = dlopen(KV_BARE_CLIENT_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(client, nullptr) << dlerror();
    CommandLine_Tier0()->CreateCmdLine("test -nosteam");
    FakeEngineClient engine;
    g_EngineClient = &engine;

    DemoParticleFix particleFix;
    NoSteam noSteam;
    {
        const kv::test::ConsoleCapture console;
        EXPECT_FALSE(particleFix.Load());
        EXPECT_FALSE(noSteam.Load());
        EXPECT_EQ(
            console.Text(),
            "[kelvarin] DemoParticleFix needs the client's particle-effect creation: it was not found in the game\n"
            "[kelvarin] NoSteam needs the client's Steam start-up: it was not found in the game\n");
    }
    particleFix.Unload();
    noSteam.Unload();

    // Without the launch option NoSteam looks for nothing and loads.
    CommandLine_Tier0()->CreateCmdLine("test");
    EXPECT_TRUE(noSteam.Load());
    noSteam.Unload();
    g_EngineClient = nullptr;
    dlclose(client);
}

}  // namespace
