#pragma once
// A console registry that records what our tier1 code hands it, in order, for the tests of that
// bookkeeping. The tests against the game's own registry use vstdlib's (real_console_test.cpp).
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "icvar.h"

class FakeCvar final : public CBaseAppSystem<ICvar> {
public:
    CVarDLLIdentifier_t AllocateDLLIdentifier() override { return m_nextIdentifier++; }

    void RegisterConCommand(ConCommandBase* object) override { m_objects.push_back(object); }

    void UnregisterConCommand(ConCommandBase* object) override
    {
        ++m_singleUnregistrations;
        std::erase(m_objects, object);
    }

    void UnregisterConCommands(CVarDLLIdentifier_t id) override
    {
        std::erase_if(m_objects, [id](ConCommandBase* object) { return object->GetDLLIdentifier() == id; });
    }

    ConCommandBase* FindCommandBase(const char* name) override
    {
        for (ConCommandBase* object : m_objects)
            if (std::strcmp(object->GetName(), name) == 0) return object;
        return nullptr;
    }

    ConVar* FindVar(const char* name) override
    {
        ConCommandBase* object = FindCommandBase(name);
        return object && !object->IsCommand() ? static_cast<ConVar*>(object) : nullptr;
    }

    ConCommand* FindCommand(const char* name) override
    {
        ConCommandBase* object = FindCommandBase(name);
        return object && object->IsCommand() ? static_cast<ConCommand*>(object) : nullptr;
    }

    const ConCommandBase* FindCommandBase(const char* name) const override
    {
        return const_cast<FakeCvar*>(this)->FindCommandBase(name);
    }
    const ConVar* FindVar(const char* name) const override { return const_cast<FakeCvar*>(this)->FindVar(name); }
    const ConCommand* FindCommand(const char* name) const override
    {
        return const_cast<FakeCvar*>(this)->FindCommand(name);
    }
    const char* GetCommandLineValue(const char*) override { return nullptr; }
    ConCommandBase* GetCommands() override { return nullptr; }
    const ConCommandBase* GetCommands() const override { return nullptr; }
    void InstallConsoleDisplayFunc(IConsoleDisplayFunc*) override {}
    void RemoveConsoleDisplayFunc(IConsoleDisplayFunc*) override {}
    void ConsoleColorPrintf(const Color&, const char*, ...) const override {}
    void ConsolePrintf(const char*, ...) const override {}
    void ConsoleDPrintf(const char*, ...) const override {}
    void RevertFlaggedConVars(int) override {}
    void InstallCVarQuery(ICvarQuery*) override {}
    bool IsMaterialThreadSetAllowed() const override { return false; }
    void QueueMaterialThreadSetValue(ConVar*, const char*) override {}
    void QueueMaterialThreadSetValue(ConVar*, int) override {}
    void QueueMaterialThreadSetValue(ConVar*, float) override {}
    bool HasQueuedMaterialThreadConVarSets() const override { return false; }
    int ProcessQueuedMaterialThreadConVarSets() override { return 0; }
    ICVarIteratorInternal* FactoryInternalIterator() override { return nullptr; }

    void InstallGlobalChangeCallback(FnChangeCallback_t) override {}
    void RemoveGlobalChangeCallback(FnChangeCallback_t) override {}

    void CallGlobalChangeCallbacks(ConVar* var, const char* oldString, float) override
    {
        m_changes.push_back(std::string(var->GetName()) + ":" + oldString + "->" + var->GetString());
    }

    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (ConCommandBase* object : m_objects) names.emplace_back(object->GetName());
        return names;
    }

    bool Has(const char* name) { return FindCommandBase(name) != nullptr; }

    std::vector<ConCommandBase*> m_objects;
    std::vector<std::string> m_changes;
    int m_singleUnregistrations = 0;
    CVarDLLIdentifier_t m_nextIdentifier = 7;
};

// An engine factory that serves one FakeCvar under the console's version.
inline FakeCvar* g_FactoryCvar = nullptr;

inline void* FakeCvarFactory(const char* name, int* returnCode)
{
    const bool match = g_FactoryCvar && std::strcmp(name, CVAR_INTERFACE_VERSION) == 0;
    if (returnCode) *returnCode = match ? IFACE_OK : IFACE_FAILED;
    return match ? static_cast<ICvar*>(g_FactoryCvar) : nullptr;
}
