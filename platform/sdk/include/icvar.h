#pragma once
// The engine's console ("VEngineCvar004"): the registry of every module's console objects.
#include "appframework/IAppSystem.h"
#include "tier1/convar.h"

#define CVAR_INTERFACE_VERSION "VEngineCvar004"

class ICvar : public IAppSystem {
public:
    // A new identifier for one module's registration; ConCommandBase::GetDLLIdentifier of that
    // module's objects answers it.
    virtual CVarDLLIdentifier_t AllocateDLLIdentifier() = 0;  // 5
    virtual void RegisterConCommand(ConCommandBase* object) = 0;  // 6
    virtual void UnregisterConCommand(ConCommandBase* object) = 0;  // 7
    // Removes every object whose GetDLLIdentifier() is `id`.
    virtual void UnregisterConCommands(CVarDLLIdentifier_t id) = 0;  // 8
    virtual ConCommandBase* FindCommandBase(const char* name) = 0;  // 9
    virtual ConVar* FindVar(const char* name) = 0;  // 10
    virtual ConCommand* FindCommand(const char* name) = 0;  // 11
    // Registered objects in registration order, by index from 0; null past the end.
    virtual int GetCommandBaseCount() = 0;  // 12
    virtual ConCommandBase* GetCommandBase(int index) = 0;  // 13
    virtual void InstallGlobalChangeCallback(FnChangeCallback_t callback) = 0;  // 14
    virtual void RemoveGlobalChangeCallback(FnChangeCallback_t callback) = 0;  // 15
    // Every variable's change, after its own callback.
    virtual void CallGlobalChangeCallbacks(ConVar* var, const char* oldString, float oldValue) = 0;  // 16
};
