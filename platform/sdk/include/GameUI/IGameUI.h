#pragma once
// GameUI's interface ("GameUI011"): the system only takes the address of the menu-opened handler
// from slot 6 of its function table.

#define GAMEUI_INTERFACE_VERSION "GameUI011"

class IGameUI {
public:
    virtual void Unused_000() {}
    virtual void Unused_001() {}
    virtual void Unused_002() {}
    virtual void Unused_003() {}
    virtual void Unused_004() {}
    virtual void Unused_005() {}
    // Run by the game when its menu opens.
    virtual void OnMenuOpened() = 0;  // 6
};
