#include "engine/client_view/client_view.h"

#include <cstdlib>

#include "tier0/dbg.h"

namespace kv::host {

ClientView::ClientView()
    : m_drawHud("cl_drawhud", "1", 0, "Enable the rendering of the hud"),
      m_specModeCommand(this, "spec_mode", &ClientView::CmdSpecMode, "Set spectator mode"),
      m_specPlayerCommand(this, "spec_player", &ClientView::CmdSpecPlayer, "Spectate a player by name or Steam ID")
{}

void ClientView::CmdSpecMode(const CCommand& command)
{
    m_spectatorMode = command.ArgC() >= 2 ? std::atoi(command.Arg(1)) : m_spectatorMode + 1;
}

void ClientView::CmdSpecPlayer(const CCommand& command)
{
    if (command.ArgC() < 2) {
        ConMsg("Usage: spec_player <name or Steam ID>\n");
        return;
    }
    // The engine's split cuts a Steam ID at its colons; the player is the whole rest of the line.
    std::string player = command.ArgS();
    if (player.size() >= 2 && player.front() == '"' && player.back() == '"')
        player = player.substr(1, player.size() - 2);
    m_spectatedPlayer = player;
    ConMsg("Spectating \"%s\"\n", m_spectatedPlayer.c_str());
}

}  // namespace kv::host
