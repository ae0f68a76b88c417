// A GameUI module of the tests' own: counts how often it is loaded and how often its factory is asked.
#include <cstring>

#include "tier0/platform.h"

namespace {
int g_loads = 0;
int g_factoryCalls = 0;
int g_gameUI = 0;  // stands in for the interface object

struct CountLoad {
    CountLoad() { ++g_loads; }
} g_countLoad;
}  // namespace

DLL_EXPORT void* CreateInterface(const char* name, int* returnCode)
{
    ++g_factoryCalls;
    bool served = std::strcmp(name, "GameUI011") == 0;
    if (returnCode) *returnCode = served ? 0 : 1;
    return served ? &g_gameUI : nullptr;
}

DLL_EXPORT int FakeGameUI_Loads()
{
    return g_loads;
}
DLL_EXPORT int FakeGameUI_FactoryCalls()
{
    return g_factoryCalls;
}
DLL_EXPORT void* FakeGameUI_Interface()
{
    return &g_gameUI;
}
