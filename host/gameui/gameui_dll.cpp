// GameUI.dll: the game's menu module. The engine runs its menu-opened handler (slot 6 of
// "GameUI011") when the menu opens.
#include "GameUI/IGameUI.h"
#include "tier0/dbg.h"
#include "tier1/interface.h"

namespace kv::host {

namespace {

class GameUI final : public IGameUI {
public:
    void OnMenuOpened() override
    {
        ++m_menuOpenedCount;
        ConMsg("GameUI: menu opened (%d)\n", m_menuOpenedCount);
    }

private:
    int m_menuOpenedCount = 0;
};

GameUI g_GameUI;

}  // namespace

EXPOSE_SINGLE_INTERFACE_GLOBALVAR(GameUI, IGameUI, GAMEUI_INTERFACE_VERSION, g_GameUI);

}  // namespace kv::host
