#pragma once
// The game's console registry, vstdlib's "VEngineCvar004", as the engine holds it: connected to
// itself and initialised once for the process. For the test host and tests, which stand in for the
// engine; a module reaches the registry through the engine's factory.
#include "icvar.h"

namespace kv::sdk {

ICvar* GameConsoleRegistry();
// A factory that serves it (and whatever else vstdlib serves).
void* GameConsoleRegistryFactory(const char* name, int* returnCode);

}  // namespace kv::sdk
