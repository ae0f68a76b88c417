#include "game_console.h"

namespace kv::sdk {

ICvar* GameConsoleRegistry()
{
    static ICvar* const registry = [] {
        const CreateInterfaceFn factory = VStdLib_GetICVarFactory();
        auto* cvar = static_cast<ICvar*>(factory(CVAR_INTERFACE_VERSION, nullptr));
        // vstdlib's own console objects join it once it is connected to itself and initialised.
        if (cvar && cvar->Connect(factory)) cvar->Init();
        return cvar;
    }();
    return registry;
}

void* GameConsoleRegistryFactory(const char* name, int* returnCode)
{
    return VStdLib_GetICVarFactory()(name, returnCode);
}

}  // namespace kv::sdk
