#pragma once
// A console for the modules' variables and commands: the modules built while it exists register with
// it, and tests reach a variable by name as a player would.
#include "fake_cvar.h"
#include "tier1/tier1.h"

class FakeConsole {
public:
    FakeConsole()
    {
        g_FactoryCvar = &m_cvar;
        CreateInterfaceFn factories[] = {&FakeCvarFactory};
        ConnectTier1Libraries(factories, 1);
        ConVar_Register(0, nullptr);
    }
    ~FakeConsole()
    {
        ConVar_Unregister();
        DisconnectTier1Libraries();
        g_FactoryCvar = nullptr;
    }
    FakeConsole(const FakeConsole&) = delete;
    FakeConsole& operator=(const FakeConsole&) = delete;

    ConVar* Var(const char* name) { return m_cvar.FindVar(name); }

private:
    FakeCvar m_cvar;
};
