#pragma once
// The client's entity list ("VClientEntityList003"), called by position: GetClientEntity at slot 3.

#define VCLIENTENTITYLIST_INTERFACE_VERSION "VClientEntityList003"

// An entity of the client; its layout is the client's business.
class IClientEntity;

class IClientEntityList {
public:
    virtual void Unused_000() {}
    virtual void Unused_001() {}
    virtual void Unused_002() {}
    // The entity with that index, or null.
    virtual IClientEntity* GetClientEntity(int entityIndex) = 0;  // 3
};
