// Initialisation of the vgui controls library and its console variables.
#include "vgui_controls/Controls.h"

#include <string>

#include "tier0/dbg.h"
#include "tier1/convar.h"

// The controls library's variables are built before every other static object of the module that
// compiles it in: GCC runs objects with an init_priority (here 1000) ahead of all objects without
// one, whatever the link order. The module's own objects (its interface registration, its feature
// objects with their console variables) can therefore rely on these existing, and they join the
// pending registrations first. Destruction runs in the reverse order, so these go last.
static ConVar panel_test_title_safe
    __attribute__((init_priority(1000))) ("panel_test_title_safe", "0", FCVAR_CHEAT,
                                          "Lays out panels inside the television-safe title area, for testing");
static ConVar tf_debug_tabcontainer __attribute__((init_priority(1000))) ("tf_debug_tabcontainer", "0", FCVAR_HIDDEN,
                                                                          "Prints the sizes a tab container lays out");
static ConVar vgui_cache_res_files
    __attribute__((init_priority(1000))) ("vgui_cache_res_files", "1", 0,
                                          "Keeps loaded resource files in memory instead of reading them again");

namespace {
std::string g_moduleName;
}

const char* vgui::GetControlsModuleName()
{
    return g_moduleName.c_str();
}

bool VGui_InitInterfacesList(const char* moduleName, CreateInterfaceFn* factories, int count)
{
    g_moduleName = moduleName ? moduleName : "";
    if (!factories || count <= 0) {
        Warning("vgui_controls: %s gave no interface factory\n", g_moduleName.c_str());
        return false;
    }
    return true;
}
