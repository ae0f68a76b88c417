#pragma once
// The tier3 connection. Tier3 holds the interfaces of the engine's user-interface systems, none of
// which this code base calls, so it keeps only whether it is connected.
#include "tier1/interface.h"

void ConnectTier3Libraries(CreateInterfaceFn* factories, int count);
void DisconnectTier3Libraries();
bool IsTier3Connected();
