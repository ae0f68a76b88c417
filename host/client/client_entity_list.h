#pragma once
// "VClientEntityList003": the client's entities by index.
#include "icliententitylist.h"

namespace host {

class ClientEntityList final : public IClientEntityList {
public:
    // No entity exists until the client simulates a world; every index answers null.
    IClientEntity* GetClientEntity(int entityIndex) override;
};

}  // namespace host
