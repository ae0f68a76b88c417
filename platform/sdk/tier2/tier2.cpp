// The tier2 connection: the engine's file system.
#include "tier2/tier2.h"

IFileSystem* g_FileSystem = nullptr;

void ConnectTier2Libraries(CreateInterfaceFn* factories, int count)
{
    // Asks each factory in turn and stops at the first non-null file system; null factory entries
    // are skipped.
    for (int i = 0; i < count && !g_FileSystem; ++i)
        if (factories[i]) g_FileSystem = static_cast<IFileSystem*>(factories[i](FILESYSTEM_INTERFACE_VERSION, nullptr));
}

void DisconnectTier2Libraries()
{
    g_FileSystem = nullptr;
}
