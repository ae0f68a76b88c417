#pragma once
// The engine's own console commands around plugins and the console registry:
//   plugin_load <path>      loads a server plugin (the engine has one at a time)
//   plugin_unload           unloads it
//   cvar_check <name>...    says, for each name, what the console registry finds under it
//   competitive_mode <0|1>  walks every registered variable in or out of competitive mode
#include <functional>
#include <string>

#include "icvar.h"

namespace kv::host {

class ConsoleCommands {
public:
    struct PluginControl {
        std::function<bool(const char* path)> load;
        std::function<void()> unload;
    };

    explicit ConsoleCommands(PluginControl plugin);

private:
    void CmdPluginLoad(const CCommand& args);
    void CmdPluginUnload(const CCommand& args);
    void CmdCvarCheck(const CCommand& args);
    void CmdCompetitiveMode(const CCommand& args);

    PluginControl m_plugin;
    CConCommandMemberAccessor<ConsoleCommands> m_pluginLoad;
    CConCommandMemberAccessor<ConsoleCommands> m_pluginUnload;
    CConCommandMemberAccessor<ConsoleCommands> m_cvarCheck;
    CConCommandMemberAccessor<ConsoleCommands> m_competitiveMode;
};

// Puts every variable registered with `registry` in or out of competitive mode, as the engine does
// when a competitive match starts or ends: each variable holds itself inside its competitive range.
// Returns how many variables had to change their value.
int ApplyCompetitiveMode(ICvar* registry, bool competitive);

}  // namespace kv::host
