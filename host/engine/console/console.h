#pragma once
// The engine's console ("VEngineCvar004"): every module's console commands and variables, and the
// command buffer that runs console text.
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "icvar.h"

namespace host {

class Console final : public CBaseAppSystem<ICvar> {
public:
    CVarDLLIdentifier_t AllocateDLLIdentifier() override;
    void RegisterConCommand(ConCommandBase* object) override;
    void UnregisterConCommand(ConCommandBase* object) override;
    void UnregisterConCommands(CVarDLLIdentifier_t id) override;
    ConCommandBase* FindCommandBase(const char* name) override;
    ConVar* FindVar(const char* name) override;
    ConCommand* FindCommand(const char* name) override;
    int GetCommandBaseCount() override;
    ConCommandBase* GetCommandBase(int index) override;
    void InstallGlobalChangeCallback(FnChangeCallback_t callback) override;
    void RemoveGlobalChangeCallback(FnChangeCallback_t callback) override;
    void CallGlobalChangeCallbacks(ConVar* var, const char* oldString, float oldValue) override;

    // Runs console text now, command by command: split at ';' and line breaks outside double
    // quotes, each command tokenized with the default break set and run by its first argument.
    void Execute(std::string_view text);
    // Queues console text behind what is already queued (the engine's command buffer).
    void AddText(std::string_view text);
    // Runs the queued text in order, also text queued while it runs.
    void ExecuteBuffer();

private:
    struct Entry {
        ConCommandBase* object;
        // Kept from registration, so lookups and removal never call into a module that may
        // already be gone.
        std::string name;
        CVarDLLIdentifier_t owner;
        bool isCommand;
    };

    const Entry* Find(std::string_view name) const;
    void Run(const CCommand& command);
    static void ShowVariable(const ConVar& var);

    std::vector<Entry> m_entries;  // registration order
    std::vector<FnChangeCallback_t> m_globalCallbacks;
    std::deque<std::string> m_buffer;
    CVarDLLIdentifier_t m_nextIdentifier = 0;
    bool m_executingBuffer = false;
};

}  // namespace host
