// The tier connections fill their globals from the first factory that serves each interface.
#include <gtest/gtest.h>

#include <cstring>

#include "fake_cvar.h"
#include "tier1/tier1.h"
#include "tier2/tier2.h"
#include "tier3/tier3.h"

namespace {

// Only the address matters to the connections; nothing is called through it.
struct FileSystemStandIn {
    void* table = nullptr;
} g_fileSystemA, g_fileSystemB;

FakeCvar g_consoleA, g_consoleB;

void* ServesNothing(const char*, int* returnCode)
{
    if (returnCode) *returnCode = IFACE_FAILED;
    return nullptr;
}

void* ServesFileSystemA(const char* name, int*)
{
    return std::strcmp(name, FILESYSTEM_INTERFACE_VERSION) == 0 ? &g_fileSystemA : nullptr;
}

void* ServesEverythingB(const char* name, int*)
{
    if (std::strcmp(name, FILESYSTEM_INTERFACE_VERSION) == 0) return &g_fileSystemB;
    if (std::strcmp(name, CVAR_INTERFACE_VERSION) == 0) return static_cast<ICvar*>(&g_consoleB);
    return nullptr;
}

void* ServesConsoleA(const char* name, int*)
{
    return std::strcmp(name, CVAR_INTERFACE_VERSION) == 0 ? static_cast<ICvar*>(&g_consoleA) : nullptr;
}

TEST(TierConnections, FirstServingFactoryWinsAndDisconnectClears)
{
    CreateInterfaceFn factories[] = {&ServesNothing, &ServesFileSystemA, &ServesEverythingB};
    ConnectTier1Libraries(factories, 3);
    ConnectTier2Libraries(factories, 3);
    ConnectTier3Libraries(factories, 3);
    EXPECT_EQ(cvar, static_cast<ICvar*>(&g_consoleB));
    EXPECT_EQ(static_cast<void*>(g_FileSystem), &g_fileSystemA);
    EXPECT_TRUE(IsTier3Connected());

    // Already connected: tier1 ignores another connection, tier2 keeps what it has.
    CreateInterfaceFn others[] = {&ServesConsoleA, &ServesEverythingB};
    ConnectTier1Libraries(others, 2);
    ConnectTier2Libraries(others, 2);
    EXPECT_EQ(cvar, static_cast<ICvar*>(&g_consoleB));
    EXPECT_EQ(static_cast<void*>(g_FileSystem), &g_fileSystemA);

    DisconnectTier3Libraries();
    DisconnectTier2Libraries();
    DisconnectTier1Libraries();
    EXPECT_EQ(cvar, nullptr);
    EXPECT_EQ(g_FileSystem, nullptr);
    EXPECT_FALSE(IsTier3Connected());

    // After a disconnection the next connection takes effect again.
    ConnectTier1Libraries(others, 2);
    EXPECT_EQ(cvar, static_cast<ICvar*>(&g_consoleA));
    DisconnectTier1Libraries();
}

TEST(TierConnections, NoFactoryServesLeavesGlobalsNull)
{
    CreateInterfaceFn factories[] = {&ServesNothing};
    ConnectTier1Libraries(factories, 1);
    ConnectTier2Libraries(factories, 1);
    EXPECT_EQ(cvar, nullptr);
    EXPECT_EQ(g_FileSystem, nullptr);
    DisconnectTier2Libraries();
    DisconnectTier1Libraries();
}

}  // namespace
