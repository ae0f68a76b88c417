// Carries the debug information of our declarations of the classes the game's binaries share with
// us, for compare_game_layouts.cmake to set beside the game's own (its Linux libraries carry theirs).
#include "icvar.h"
#include "tier0/icommandline.h"
#include "tier1/convar.h"

// One object of each, so the compiler describes every class completely.
CCommand* g_command;
ConCommandBase* g_base;
ConCommand* g_conCommand;
ConVar* g_conVar;
IConVar* g_iConVar;
ICvar* g_cvar;
ICommandLine* g_commandLine;

int main()
{
    return 0;
}
