/*
 * Loads GameUI.dll from a given folder, takes its IGameUI from the module's factory, and tracks
 * whether the menu is open. Two console commands route to OpenMenu and HideMenu. OpenMenu does
 * nothing until Load has succeeded.
 */
#include "engine/gameui/gameui_host.h"

#include "tier0/dbg.h"

namespace kv::host {

GameUIHost::GameUIHost()
    : m_activateCommand(this, "gameui_activate", &GameUIHost::CmdActivate, "Shows the game UI"),
      m_hideCommand(this, "gameui_hide", &GameUIHost::CmdHide, "Hides the game UI")
{}

bool GameUIHost::Load(const std::string& moduleDirectory)
{
    const std::string path = moduleDirectory + "/GameUI.dll";
    if (!m_module.Load(path)) {
        Warning("Unable to load GameUI: %s\n", m_module.Error().c_str());
        return false;
    }
    CreateInterfaceFn factory = m_module.Factory();
    m_gameUI = factory ? static_cast<IGameUI*>(factory(GAMEUI_INTERFACE_VERSION, nullptr)) : nullptr;
    if (!m_gameUI) {
        Warning("GameUI does not serve %s\n", GAMEUI_INTERFACE_VERSION);
        // A module without the interface is freed again, leaving the host as if Load had never
        // run.
        m_module.Unload();
        return false;
    }
    return true;
}

void GameUIHost::Unload()
{
    // The interface is dropped before the module is freed, so no later OpenMenu calls into
    // unloaded code.
    m_gameUI = nullptr;
    m_menuOpen = false;
    m_module.Unload();
}

void GameUIHost::OpenMenu()
{
    if (!m_gameUI) return;
    m_menuOpen = true;
    m_gameUI->OnMenuOpened();
}

void GameUIHost::HideMenu()
{
    // Only the flag is cleared; nothing in GameUI is called.
    m_menuOpen = false;
}

void GameUIHost::CmdActivate(const CCommand&)
{
    OpenMenu();
}

void GameUIHost::CmdHide(const CCommand&)
{
    HideMenu();
}

}  // namespace kv::host
