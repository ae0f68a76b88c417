/*
 * Checks a set of interfaces acquired at load, printing a console warning for each one the game
 * did not serve.
 */
#include "plugin/required_interfaces.h"

#include "tier0/dbg.h"

namespace kv::plugin {

bool HasInterfaces(const char* user, std::initializer_list<RequiredInterface> interfaces)
{
    bool complete = true;
    for (const RequiredInterface& required : interfaces) {
        if (required.pointer) continue;
        ConWarning("%s: the game does not serve the interface \"%s\"\n", user, required.version);
        // Keeps going, so every missing interface is named, not only the first.
        complete = false;
    }
    return complete;
}

}  // namespace kv::plugin
