#pragma once
// The folder of a module the operating system has loaded, found by the module's file name.
#include <string>

namespace kv::sdk {

// The folder of the loaded module whose file name is `fileName` (case ignored), or empty.
std::string LoadedModuleDirectory(const char* fileName);
// The running program's folder, or "." when it cannot be told.
std::string ExecutableDirectory();

}  // namespace kv::sdk
