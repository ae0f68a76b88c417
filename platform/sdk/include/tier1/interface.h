#pragma once
// Interface factories: every game module exports CreateInterface, which hands out the interfaces
// the module registered under a version name. Also the module loading that gets such a factory
// from another module.
#include "tier0/platform.h"

using CreateInterfaceFn = void* (*)(const char* name, int* returnCode);
using InstantiateInterfaceFn = void* (*)();

// Stored through CreateInterface's return-code pointer.
enum { IFACE_OK = 0, IFACE_FAILED = 1 };

// One registration: construction links it in front of the module's list. The fields are in this
// order on purpose (create function, version name, next), and the list head is constant-initialised
// so that registrations made during static initialisation never see it unset.
class InterfaceReg {
public:
    InterfaceReg(InstantiateInterfaceFn createFn, const char* name);

    InstantiateInterfaceFn m_CreateFn;
    const char* m_pName;
    InterfaceReg* m_pNext;

    static InterfaceReg* s_pInterfaceRegs;
};

// Walks this module's registrations; the first whose name equals `name` byte for byte wins.
// Stores IFACE_OK or IFACE_FAILED through returnCode when it is not null.
DLL_EXPORT void* CreateInterface(const char* name, int* returnCode);

// Registers a function that creates (or returns) the interface.
#define EXPOSE_INTERFACE_FN(functionName, interfaceName, versionName)                                                  \
    static InterfaceReg g_CreateInterfaceReg_##functionName(functionName, versionName)

// Registers one existing object (which must outlive the module's factory use).
#define EXPOSE_SINGLE_INTERFACE_GLOBALVAR(className, interfaceName, versionName, globalVarName)                        \
    static void* CreateInterfaceOf_##className##_##interfaceName()                                                     \
    {                                                                                                                  \
        return static_cast<interfaceName*>(&globalVarName);                                                            \
    }                                                                                                                  \
    static InterfaceReg g_CreateInterfaceReg_##className##_##interfaceName(                                            \
        CreateInterfaceOf_##className##_##interfaceName, versionName)

// A loaded module; opaque.
class CSysModule;

// Loads a game module. A name without extension gets ".dll". A module of that file name that is
// already loaded is reused (its reference count goes up, as with Windows' LoadLibrary); otherwise
// the module is looked for in the folder Sys_GetModuleDirectory() names, then as given.
// Returns null when it cannot be loaded.
CSysModule* Sys_LoadModule(const char* moduleName);
// The folder of the game's modules: the folder of the loaded engine module, as the operating system
// reports it, else the running program's. Sys_SetModuleDirectory points this module's lookups
// elsewhere (null goes back); it is this module's own setting, no other module's.
const char* Sys_GetModuleDirectory();
void Sys_SetModuleDirectory(const char* directory);
void Sys_UnloadModule(CSysModule* module);
// The module's exported CreateInterface, or null.
CreateInterfaceFn Sys_GetFactory(CSysModule* module);
// This module's own CreateInterface.
CreateInterfaceFn Sys_GetFactoryThis();

// Loads a module on first demand and hands out its factory. A failed load is not retried.
// Destruction unloads the module if this loader loaded it.
class CDllDemandLoader {
public:
    explicit CDllDemandLoader(const char* moduleName);
    ~CDllDemandLoader();
    CDllDemandLoader(const CDllDemandLoader&) = delete;
    CDllDemandLoader& operator=(const CDllDemandLoader&) = delete;

    CreateInterfaceFn GetFactory();
    void Unload();

private:
    const char* m_pszModuleName;
    CSysModule* m_hModule = nullptr;
    bool m_bLoadAttempted = false;
};
