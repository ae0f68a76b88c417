#pragma once
// Connects this module's tier2 code to the engine: the file system.
#include "filesystem.h"
#include "tier1/interface.h"

// The engine's file system ("VFileSystem022"). Null until connected.
extern IFileSystem* g_FileSystem;

// Fills each tier2 interface that is still null from the first factory that serves it.
void ConnectTier2Libraries(CreateInterfaceFn* factories, int count);
void DisconnectTier2Libraries();
