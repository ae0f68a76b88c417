#pragma once
// The vgui controls library: initialised once by a module that compiles it in. Its own console
// variables ("panel_test_title_safe", "tf_debug_tabcontainer", "vgui_cache_res_files") are
// constructed during static initialisation before any other static object of the module (see
// Controls.cpp) and register with the module's own through ConVar_Register.
#include "tier1/interface.h"

namespace vgui {
// The name the module gave at initialisation; empty before.
const char* GetControlsModuleName();
}  // namespace vgui

// Records the module name and the factories for the controls' later use. Returns false, with a
// warning, when no factory is given.
bool VGui_InitInterfacesList(const char* moduleName, CreateInterfaceFn* factories, int count);
