// The tier1 connection: finds the engine's console for this module's console objects.
#include "tier1/tier1.h"

ICvar* cvar = nullptr;

namespace {
bool g_tier1Connected = false;
}

void ConnectTier1Libraries(CreateInterfaceFn* factories, int count)
{
    if (g_tier1Connected) return;
    g_tier1Connected = true;
    for (int i = 0; i < count && !cvar; ++i)
        if (factories[i]) cvar = static_cast<ICvar*>(factories[i](CVAR_INTERFACE_VERSION, nullptr));
}

void DisconnectTier1Libraries()
{
    if (!g_tier1Connected) return;
    g_tier1Connected = false;
    cvar = nullptr;
}
