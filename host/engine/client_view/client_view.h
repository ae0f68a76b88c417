#pragma once
// What the local view shows: the HUD switch and the spectator's mode and target.
#include <string>

#include "tier1/convar.h"

namespace kv::host {

class ClientView {
public:
    ClientView();

    bool DrawsHud() const { return m_drawHud.GetBool(); }
    int SpectatorMode() const { return m_spectatorMode; }
    const std::string& SpectatedPlayer() const { return m_spectatedPlayer; }

private:
    void CmdSpecMode(const CCommand& command);
    void CmdSpecPlayer(const CCommand& command);

    int m_spectatorMode = 0;
    std::string m_spectatedPlayer;

    ConVar m_drawHud;
    CConCommandMemberAccessor<ClientView> m_specModeCommand;
    CConCommandMemberAccessor<ClientView> m_specPlayerCommand;
};

}  // namespace kv::host
