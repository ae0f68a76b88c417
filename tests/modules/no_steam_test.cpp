// NoSteam against the host client's own run-once initialiser, with and without "-nosteam".
#include <gtest/gtest.h>

#include "modules/no_steam.h"
#include "support/console_capture.h"
#include "support/host_client_module.h"
#include "support/lockable_code_page.h"
#include "tier0/icommandline.h"

using namespace kv::modules;

namespace {

// The bytes the client's routine begins with when no patch is in place; they include zero bytes,
// so the length is taken from sizeof minus the terminating NUL rather than from a string length.
constexpr char kRoutineStart[] = "\x40\x53\x48\x83\xEC\x20\x80\xB9\x18\x01\x00\x00\x00\x48\x8B\xD9";

class NoSteamTest : public testing::Test {
protected:
    // Every test calls the routine through this loaded library, so a missing library or symbol
    // stops the test here and prints the loader's own message.
    void SetUp() override { ASSERT_TRUE(client.Loaded()) << dlerror(); }
    void TearDown() override
    {
        // Unload is called again even when a test has already unloaded, so a failed test never
        // leaves the detour in place for the next one.
        noSteam.Unload();
        // Resets the shared command line so the launch option from one test never reaches the next
        // test's Load.
        CommandLine_Tier0()->CreateCmdLine("test");
    }

    const void* Routine() const { return reinterpret_cast<const void*>(client.servicesInit); }
    bool Unpatched() const { return HostClientModule::BeginsWith(Routine(), kRoutineStart, sizeof(kRoutineStart) - 1); }

    HostClientModule client;
    NoSteam noSteam;
    kv::host::ClientServices services{};
};

TEST_F(NoSteamTest, WithoutTheLaunchOptionLeavesTheRoutineAlone)
{
    CommandLine_Tier0()->CreateCmdLine("test -novid");
    EXPECT_TRUE(noSteam.Load());
    EXPECT_TRUE(Unpatched());
    client.servicesInit(&services);
    client.servicesInit(&services);
    // Two calls but one start, because the unpatched routine keeps its own run-once guard.
    EXPECT_EQ(services.started, 1);
    EXPECT_EQ(services.startCount, 1) << "the routine's own guard runs its work once";
}

TEST_F(NoSteamTest, WithTheLaunchOptionTheRoutineDoesNothing)
{
    // The option is written here in mixed case and still takes effect, so the match ignores case.
    CommandLine_Tier0()->CreateCmdLine("test -NoSteam");
    ASSERT_TRUE(noSteam.Load());
    EXPECT_FALSE(Unpatched());
    // Three calls and still no start: the detour replaces the whole routine, guard included.
    for (int i = 0; i < 3; ++i) client.servicesInit(&services);
    EXPECT_EQ(services.started, 0);
    EXPECT_EQ(services.startCount, 0);
}

TEST_F(NoSteamTest, AfterUnloadTheRoutineRunsItsOwnCodeAgain)
{
    CommandLine_Tier0()->CreateCmdLine("test -nosteam");
    ASSERT_TRUE(noSteam.Load());
    client.servicesInit(&services);
    noSteam.Unload();
    // Unload puts back the original starting bytes, and the routine then runs its own code, guard
    // included.
    EXPECT_TRUE(Unpatched());
    client.servicesInit(&services);
    EXPECT_EQ(services.started, 1);
    EXPECT_EQ(services.startCount, 1);
}

#ifndef _WIN32  // Windows maps nothing over a loaded library's code
// The client's code locked against writes by the time the module unloads: the detour stays, and the
// console says which routine keeps it.
TEST_F(NoSteamTest, ADetourThatCannotBeRemovedIsReported)
{
    CommandLine_Tier0()->CreateCmdLine("test -nosteam");
    ASSERT_TRUE(noSteam.Load());
    kv::test::LockableCodePage page(Routine());
    // Locking the page makes the removal fail on purpose, so the test can check the console
    // message and that the patch stays.
    ASSERT_TRUE(page.Lock());
    {
        const kv::test::ConsoleCapture console;
        noSteam.Unload();
        EXPECT_EQ(console.Text(),
                  "[kelvarin] NoSteam could not remove its detour of the client's Steam start-up: "
                  "the target could not be made writable\n");
    }
    EXPECT_FALSE(Unpatched());

    ASSERT_TRUE(page.Unlock());
    // A second Unload after unlocking succeeds, so a failed removal can be retried by calling
    // Unload again.
    noSteam.Unload();
    EXPECT_TRUE(Unpatched());
}
#endif

}  // namespace
