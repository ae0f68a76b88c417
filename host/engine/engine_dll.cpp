// engine.dll's face to the launcher: the one engine object, handed out through the module's
// CreateInterface. Plugins get the engine factory from it, not this module's CreateInterface.
#include "engine/host_engine.h"

namespace kv::host {

namespace {

HostEngine g_HostEngine;

}  // namespace

EXPOSE_SINGLE_INTERFACE_GLOBALVAR(HostEngine, IHostEngine, HOST_ENGINE_INTERFACE_VERSION, g_HostEngine);

}  // namespace kv::host
