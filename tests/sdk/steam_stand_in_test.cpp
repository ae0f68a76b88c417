// The Steam stand-in: start-up, interfaces per version and user, the context cache, and the
// controls tests and the host use.
#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <string>
#include <utility>

#include "steam/steam_api.h"
#include "support/child_process.h"

namespace {

class SteamStandInTest : public testing::Test {
protected:
    void TearDown() override
    {
        SteamAPI_Shutdown();
        SteamStandIn_Configure(true, nullptr);
    }
};

TEST_F(SteamStandInTest, InterfacesOnlyAfterAStart)
{
    SteamStandIn_Configure(true, nullptr);
    EXPECT_EQ(SteamAPI_GetHSteamUser(), 0);
    EXPECT_EQ(SteamInternal_CreateInterface("SteamClient020"), nullptr);

    ASSERT_TRUE(SteamAPI_InitSafe());
    const HSteamUser user = SteamAPI_GetHSteamUser();
    EXPECT_NE(user, 0);
    void* client = SteamInternal_CreateInterface("SteamClient020");
    void* steamUser = SteamInternal_FindOrCreateUserInterface(user, "SteamUser023");
    void* utils = SteamInternal_FindOrCreateUserInterface(0, "SteamUtils010");
    EXPECT_NE(client, nullptr);
    EXPECT_NE(steamUser, nullptr);
    EXPECT_NE(utils, nullptr);
    EXPECT_NE(client, steamUser);
    EXPECT_EQ(SteamInternal_FindOrCreateUserInterface(user, "SteamUser023"), steamUser);  // found, not made again
    EXPECT_EQ(SteamInternal_FindOrCreateUserInterface(user + 1, "SteamUser023"), nullptr);
    EXPECT_STREQ(SteamStandIn_Requests(),
                 "SteamClient020@-;SteamClient020@-;SteamUser023@1;SteamUtils010@0;"
                 "SteamUser023@1;SteamUser023@2;");
}

TEST_F(SteamStandInTest, ConfiguredFailures)
{
    SteamStandIn_Configure(false, nullptr);
    EXPECT_FALSE(SteamAPI_InitSafe());
    EXPECT_EQ(SteamAPI_GetHSteamUser(), 0);

    SteamStandIn_Configure(true, "SteamMatchMakingServers002");
    ASSERT_TRUE(SteamAPI_InitSafe());
    EXPECT_EQ(SteamInternal_FindOrCreateUserInterface(SteamAPI_GetHSteamUser(), "SteamMatchMakingServers002"), nullptr);
    EXPECT_NE(SteamInternal_FindOrCreateUserInterface(SteamAPI_GetHSteamUser(), "SteamMatchGameSearch001"), nullptr);
}

// A caller's record as the Steamworks accessors lay it out: the header, then the context.
struct ClientContext {
    SteamContextInitData header;
    void* client;
    int fills;
};

void FillClient(void* context)
{
    auto* record = reinterpret_cast<ClientContext*>(static_cast<char*>(context) - sizeof(SteamContextInitData));
    record->client = SteamInternal_CreateInterface("SteamClient020");
    ++record->fills;
}

TEST_F(SteamStandInTest, ContextIsFilledOncePerStart)
{
    SteamStandIn_Configure(true, nullptr);
    ClientContext record{{&FillClient, 0}, nullptr, 0};
    ASSERT_TRUE(SteamAPI_InitSafe());
    EXPECT_EQ(SteamInternal_ContextInit(&record), &record.client);
    EXPECT_NE(record.client, nullptr);
    SteamInternal_ContextInit(&record);
    EXPECT_EQ(record.fills, 1);

    SteamAPI_Shutdown();
    ASSERT_TRUE(SteamAPI_InitSafe());
    SteamInternal_ContextInit(&record);
    EXPECT_EQ(record.fills, 2);
}

// The host passes the controls through the environment; they are read at first use. The probe
// inherits this process's environment with only the given controls set.
std::string RunProbe(std::initializer_list<std::pair<const char*, const char*>> controls)
{
    static constexpr const char* kControls[] = {"KELVARIN_STEAM_INIT", "KELVARIN_STEAM_MISSING"};
    for (const char* name : kControls) unsetenv(name);
    for (const auto& [name, value] : controls) setenv(name, value, 1);
    std::string out, err;
    const int exitCode = kv::test::RunProgram({KV_STEAM_ENV_PROBE}, out, err);
    for (const char* name : kControls) unsetenv(name);
    return exitCode == 0 ? out : "the probe failed: " + err;
}

TEST(SteamStandInEnvironment, ControlsFromTheEnvironment)
{
    EXPECT_EQ(RunProbe({}), "init=1 user=1 missing=0\n");
    EXPECT_EQ(RunProbe({{"KELVARIN_STEAM_INIT", "0"}}), "init=0 user=0 missing=1\n");
    EXPECT_EQ(RunProbe({{"KELVARIN_STEAM_MISSING", "SteamUser023"}}), "init=1 user=1 missing=1\n");
}

}  // namespace
