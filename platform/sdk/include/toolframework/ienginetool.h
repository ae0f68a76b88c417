#pragma once
// The engine's tool interface ("VENGINETOOL003"), called by position; the system only asks it for
// the client module's factory (slot 10).
#include "tier1/interface.h"

#define VENGINETOOL_INTERFACE_VERSION "VENGINETOOL003"

class IEngineTool {
public:
    virtual void Unused_000() {}
    virtual void Unused_001() {}
    virtual void Unused_002() {}
    virtual void Unused_003() {}
    virtual void Unused_004() {}
    virtual void Unused_005() {}
    virtual void Unused_006() {}
    virtual void Unused_007() {}
    virtual void Unused_008() {}
    virtual void Unused_009() {}
    // Fills `factory` with the client module's CreateInterface (null when there is none).
    virtual void GetClientFactory(CreateInterfaceFn& factory) = 0;  // 10
};
