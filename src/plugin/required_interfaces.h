#pragma once
// The engine may not serve every interface a module calls through (another game build, a stripped
// engine). A module that needs one it did not get refuses to load, and its commands refuse to run,
// rather than call through a null pointer.
#include <initializer_list>

namespace kv::plugin {

struct RequiredInterface {
    const void* pointer;  // as acquired at load: null when not served
    const char* version;
};

// True when every interface is there; otherwise one console warning per missing interface, naming
// it and `user` (a module's name, or the product word for the plugin itself).
bool HasInterfaces(const char* user, std::initializer_list<RequiredInterface> interfaces);

}  // namespace kv::plugin
