#pragma once
// Connects this module's tier1 code (the console objects) to the engine.
#include "icvar.h"
#include "tier1/interface.h"

// The engine's console, exported from the plugin under this name. Null until connected.
KV_EXPORT extern ICvar* cvar;

// Fills `cvar` from the first factory that serves CVAR_INTERFACE_VERSION, unless it is set already.
// Does nothing when already connected.
void ConnectTier1Libraries(CreateInterfaceFn* factories, int count);
// Sets `cvar` back to null.
void DisconnectTier1Libraries();
