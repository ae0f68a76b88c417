#pragma once
// The engine's console ("VEngineCvar004", vstdlib's): the registry of every module's console
// objects. Declared as the engine declares it, every function in its place; where it declares a
// non-const and a const overload, MSVC's build puts them in one block, const first.
#include "appframework/IAppSystem.h"
#include "tier1/convar.h"

#define CVAR_INTERFACE_VERSION "VEngineCvar004"

class Color;
class IConsoleDisplayFunc;
class ICvarQuery;

class ICvar : public IAppSystem {
public:
    // A new identifier for one module's registration; ConCommandBase::GetDLLIdentifier of that
    // module's objects answers it.
    virtual CVarDLLIdentifier_t AllocateDLLIdentifier() = 0;  // 5
    // Links the object into the console's list (through its m_pNext). When the name is taken, the
    // object is not linked (m_pNext becomes null); a variable then shares the other's value.
    virtual void RegisterConCommand(ConCommandBase* object) = 0;  // 6
    virtual void UnregisterConCommand(ConCommandBase* object) = 0;  // 7
    // Removes every object whose GetDLLIdentifier() is `id`.
    virtual void UnregisterConCommands(CVarDLLIdentifier_t id) = 0;  // 8
    virtual const char* GetCommandLineValue(const char* variableName) = 0;  // 9
#if KV_GAME_ABI_MSVC
    virtual const ConCommandBase* FindCommandBase(const char* name) const = 0;  // 10
    virtual ConCommandBase* FindCommandBase(const char* name) = 0;  // 11
    virtual const ConVar* FindVar(const char* name) const = 0;  // 12
    virtual ConVar* FindVar(const char* name) = 0;  // 13
    virtual const ConCommand* FindCommand(const char* name) const = 0;  // 14
    virtual ConCommand* FindCommand(const char* name) = 0;  // 15
    // The first registered object; the others follow through GetNext.
    virtual const ConCommandBase* GetCommands() const = 0;  // 16
    virtual ConCommandBase* GetCommands() = 0;  // 17
#else
    virtual ConCommandBase* FindCommandBase(const char* name) = 0;
    virtual const ConCommandBase* FindCommandBase(const char* name) const = 0;
    virtual ConVar* FindVar(const char* name) = 0;
    virtual const ConVar* FindVar(const char* name) const = 0;
    virtual ConCommand* FindCommand(const char* name) = 0;
    virtual const ConCommand* FindCommand(const char* name) const = 0;
    virtual ConCommandBase* GetCommands() = 0;
    virtual const ConCommandBase* GetCommands() const = 0;
#endif
    virtual void InstallGlobalChangeCallback(FnChangeCallback_t callback) = 0;  // 18
    virtual void RemoveGlobalChangeCallback(FnChangeCallback_t callback) = 0;  // 19
    // Every variable's change, after its own callback.
    virtual void CallGlobalChangeCallbacks(ConVar* var, const char* oldString, float oldValue) = 0;  // 20
    virtual void InstallConsoleDisplayFunc(IConsoleDisplayFunc* displayFunc) = 0;  // 21
    virtual void RemoveConsoleDisplayFunc(IConsoleDisplayFunc* displayFunc) = 0;  // 22
    virtual void ConsoleColorPrintf(const Color& color, const char* format, ...) const = 0;  // 23
    virtual void ConsolePrintf(const char* format, ...) const = 0;  // 24
    virtual void ConsoleDPrintf(const char* format, ...) const = 0;  // 25
    virtual void RevertFlaggedConVars(int flag) = 0;  // 26
    virtual void InstallCVarQuery(ICvarQuery* query) = 0;  // 27
    virtual bool IsMaterialThreadSetAllowed() const = 0;  // 28
#if KV_GAME_ABI_MSVC
    virtual void QueueMaterialThreadSetValue(ConVar* var, float value) = 0;  // 29
    virtual void QueueMaterialThreadSetValue(ConVar* var, int value) = 0;  // 30
    virtual void QueueMaterialThreadSetValue(ConVar* var, const char* value) = 0;  // 31
#else
    virtual void QueueMaterialThreadSetValue(ConVar* var, const char* value) = 0;
    virtual void QueueMaterialThreadSetValue(ConVar* var, int value) = 0;
    virtual void QueueMaterialThreadSetValue(ConVar* var, float value) = 0;
#endif
    virtual bool HasQueuedMaterialThreadConVarSets() const = 0;  // 32
    virtual int ProcessQueuedMaterialThreadConVarSets() = 0;  // 33

protected:
    class ICVarIteratorInternal;
    virtual ICVarIteratorInternal* FactoryInternalIterator() = 0;  // 34
};

// vstdlib's factory of its console registry, for the engine, which links vstdlib.
extern "C" KV_IMPORT CreateInterfaceFn VStdLib_GetICVarFactory();
