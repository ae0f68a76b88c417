#pragma once
// "VENGINETOOL003": hands out the client module's factory.
#include "toolframework/ienginetool.h"

namespace kv::host {

class EngineTool final : public IEngineTool {
public:
    // Null runs the engine as one whose client module has no factory.
    void SetClientFactory(CreateInterfaceFn factory) { m_clientFactory = factory; }
    void GetClientFactory(CreateInterfaceFn& factory) override { factory = m_clientFactory; }

private:
    CreateInterfaceFn m_clientFactory = nullptr;
};

}  // namespace kv::host
