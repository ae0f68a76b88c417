// The library's static objects, in one translation unit so their construction order is the order
// written here (the SDK's own console variables are constructed earlier, by priority):
//   1. the plugin's interface registration, so CreateInterface can hand the plugin out;
//   2. the modules, in registry order = load and unload order.
#include "modules/demo_particle_fix.h"
#include "modules/no_steam.h"
#include "modules/resolution.h"
#include "plugin/plugin.h"
#include "recorder/recorder.h"
#include "tier1/interface.h"

namespace kv {

namespace {

void* CreatePluginInterface()
{
    return &plugin::g_MyPlugin;
}

InterfaceReg g_PluginRegistration(CreatePluginInterface, "ISERVERPLUGINCALLBACKS003");

}  // namespace

modules::DemoParticleFix g_DemoParticleFix;
modules::NoSteam g_NoSteam;
recorder::Recorder recorder::g_Recorder;
modules::Resolution g_Resolution;

}  // namespace kv
