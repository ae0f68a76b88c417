#pragma once
// The engine's side of GameUI: it loads the module at start-up, as the game does before any plugin,
// and opens and hides the game menu ("gameui_activate", "gameui_hide"). Opening runs the menu-opened
// handler through the interface's function table, the way the game calls it.
#include <string>

#include "GameUI/IGameUI.h"
#include "engine/loaded_module.h"
#include "tier1/convar.h"

namespace kv::host {

class GameUIHost {
public:
    GameUIHost();

    // False, with a console warning, when the module or its interface is missing.
    bool Load(const std::string& moduleDirectory);
    void Unload();

    void OpenMenu();
    void HideMenu();
    bool IsMenuOpen() const { return m_menuOpen; }

private:
    void CmdActivate(const CCommand& command);
    void CmdHide(const CCommand& command);

    LoadedModule m_module;
    IGameUI* m_gameUI = nullptr;
    bool m_menuOpen = false;

    CConCommandMemberAccessor<GameUIHost> m_activateCommand;
    CConCommandMemberAccessor<GameUIHost> m_hideCommand;
};

}  // namespace kv::host
