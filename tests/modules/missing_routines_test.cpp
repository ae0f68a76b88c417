// The fix modules on a client build that lacks their routines: the load fails, the unload is harmless.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include "modules/demo_particle_fix.h"
#include "modules/no_steam.h"
#include "tier0/icommandline.h"

using namespace kv::modules;

namespace {

TEST(MissingRoutines, ModulesThatNeedThemFailToLoadAndUnloadCleanly)
{
    void* client = dlopen(KV_BARE_CLIENT_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(client, nullptr) << dlerror();
    CommandLine_Tier0()->CreateCmdLine("test -nosteam");

    DemoParticleFix particleFix;
    NoSteam noSteam;
    EXPECT_FALSE(particleFix.Load());
    EXPECT_FALSE(noSteam.Load());
    particleFix.Unload();
    noSteam.Unload();

    // Without the launch option NoSteam looks for nothing and loads.
    CommandLine_Tier0()->CreateCmdLine("test");
    EXPECT_TRUE(noSteam.Load());
    noSteam.Unload();
    dlclose(client);
}

}  // namespace
