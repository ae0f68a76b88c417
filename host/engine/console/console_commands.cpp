/*
 * Binds four console commands to member handlers. The plugin ones forward to the load and unload
 * callbacks given at construction. The others query or modify the console registry's entries
 * through the `cvar` pointer, and ApplyCompetitiveMode does the registry walk.
 */
#include "engine/console/console_commands.h"

#include <cstdlib>

#include "icvar.h"
#include "tier0/dbg.h"
#include "tier1/tier1.h"

namespace kv::host {

ConsoleCommands::ConsoleCommands(PluginControl plugin)
    : m_plugin(std::move(plugin)),
      m_pluginLoad(this, "plugin_load", &ConsoleCommands::CmdPluginLoad, "Loads a server plugin: plugin_load <path>"),
      m_pluginUnload(this, "plugin_unload", &ConsoleCommands::CmdPluginUnload, "Unloads the server plugin"),
      m_cvarCheck(this, "cvar_check", &ConsoleCommands::CmdCvarCheck,
                  "Says what the console registry finds under each name: cvar_check <name>..."),
      m_competitiveMode(this, "competitive_mode", &ConsoleCommands::CmdCompetitiveMode,
                        "Puts every console variable in (1) or out of (0) competitive mode")
{}

void ConsoleCommands::CmdPluginLoad(const CCommand& args)
{
    // This takes exactly one argument, so a path with spaces must be quoted.
    if (args.ArgC() != 2) {
        ConMsg("Usage:  plugin_load <path>\n");
        return;
    }
    // A failed load prints nothing here.
    if (m_plugin.load(args.Arg(1))) ConMsg("Loaded plugin \"%s\"\n", args.Arg(1));
}

void ConsoleCommands::CmdPluginUnload(const CCommand&)
{
    // This runs whatever arguments are given, and the message prints even if nothing was loaded.
    m_plugin.unload();
    ConMsg("Unloaded the plugin\n");
}

void ConsoleCommands::CmdCvarCheck(const CCommand& args)
{
    int found = 0;
    for (int i = 1; i < args.ArgC(); ++i) {
        // With no registry, every name reports not found.
        const ConCommandBase* object = cvar ? cvar->FindCommandBase(args.Arg(i)) : nullptr;
        if (!object) {
            ConMsg("cvar_check: \"%s\" not found\n", args.Arg(i));
            continue;
        }
        ++found;
        ConMsg("cvar_check: \"%s\" %s, module %d\n", object->GetName(), object->IsCommand() ? "command" : "variable",
               object->GetDLLIdentifier());
    }
    // For example, "cvar_check a b" with only a registered prints "1 of 2 found"; with no names it
    // prints "0 of 0 found".
    ConMsg("cvar_check: %d of %d found\n", found, args.ArgC() - 1);
}

void ConsoleCommands::CmdCompetitiveMode(const CCommand& args)
{
    // A missing or non-numeric argument gives 0 from atoi, which takes every variable out of
    // competitive mode.
    const bool competitive = args.ArgC() > 1 && std::atoi(args.Arg(1)) != 0;
    const int changed = ApplyCompetitiveMode(cvar, competitive);
    ConMsg("competitive_mode %d: %d variables changed\n", competitive ? 1 : 0, changed);
}

int ApplyCompetitiveMode(ICvar* registry, bool competitive)
{
    int changed = 0;
    if (!registry) return 0;
    // This walks the registry's linked list, skipping commands, and counts only those variables
    // whose SetCompetitiveMode reports a change.
    for (ConCommandBase* object = registry->GetCommands(); object; object = object->GetNext())
        if (!object->IsCommand() && static_cast<ConVar*>(object)->SetCompetitiveMode(competitive)) ++changed;
    return changed;
}

}  // namespace kv::host
