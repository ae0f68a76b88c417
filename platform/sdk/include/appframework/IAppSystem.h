#pragma once
// The life cycle every engine system shares: connect to factories, init, shutdown, disconnect.
#include "tier1/interface.h"

enum InitReturnVal_t { INIT_FAILED = 0, INIT_OK = 1 };

class IAppSystem {
public:
    virtual bool Connect(CreateInterfaceFn factory) = 0;  // 0
    virtual void Disconnect() = 0;  // 1
    virtual void* QueryInterface(const char* name) = 0;  // 2
    virtual InitReturnVal_t Init() = 0;  // 3
    virtual void Shutdown() = 0;  // 4
};

// An app system with nothing to connect or initialise: the five life-cycle functions succeed.
template <class Interface>
class CBaseAppSystem : public Interface {
public:
    bool Connect(CreateInterfaceFn) override { return true; }
    void Disconnect() override {}
    void* QueryInterface(const char*) override { return nullptr; }
    InitReturnVal_t Init() override { return INIT_OK; }
    void Shutdown() override {}
};
