/*
 * Records only whether the tier3 connection is open; connecting ignores the factories it is given.
 */
#include "tier3/tier3.h"

namespace {
bool g_tier3Connected = false;
}

void ConnectTier3Libraries(CreateInterfaceFn*, int)
{
    g_tier3Connected = true;
}

void DisconnectTier3Libraries()
{
    g_tier3Connected = false;
}

bool IsTier3Connected()
{
    return g_tier3Connected;
}
