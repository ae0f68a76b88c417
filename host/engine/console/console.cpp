#include "engine/console/console.h"

#include <strings.h>

#include <algorithm>

#include "engine/console/command_splitter.h"
#include "tier0/dbg.h"

namespace host {

namespace {

// A command that keeps queueing itself would otherwise hold the engine in one buffer run forever.
constexpr int kMaxCommandsPerBufferRun = 8192;

bool SameName(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

CVarDLLIdentifier_t Console::AllocateDLLIdentifier()
{
    return m_nextIdentifier++;
}

void Console::RegisterConCommand(ConCommandBase* object)
{
    if (!object || !object->GetName()) return;
    if (const Entry* existing = Find(object->GetName())) {
        if (existing->object != object)
            Warning("Console: \"%s\" is already registered; the second one is ignored\n", object->GetName());
        return;
    }
    m_entries.push_back({object, object->GetName(), object->GetDLLIdentifier(), object->IsCommand()});
}

void Console::UnregisterConCommand(ConCommandBase* object)
{
    std::erase_if(m_entries, [object](const Entry& entry) { return entry.object == object; });
}

void Console::UnregisterConCommands(CVarDLLIdentifier_t id)
{
    std::erase_if(m_entries, [id](const Entry& entry) { return entry.owner == id; });
}

ConCommandBase* Console::FindCommandBase(const char* name)
{
    const Entry* entry = name ? Find(name) : nullptr;
    return entry ? entry->object : nullptr;
}

ConVar* Console::FindVar(const char* name)
{
    const Entry* entry = name ? Find(name) : nullptr;
    return entry && !entry->isCommand ? static_cast<ConVar*>(entry->object) : nullptr;
}

ConCommand* Console::FindCommand(const char* name)
{
    const Entry* entry = name ? Find(name) : nullptr;
    return entry && entry->isCommand ? static_cast<ConCommand*>(entry->object) : nullptr;
}

int Console::GetCommandBaseCount()
{
    return static_cast<int>(m_entries.size());
}

ConCommandBase* Console::GetCommandBase(int index)
{
    return index >= 0 && index < GetCommandBaseCount() ? m_entries[static_cast<std::size_t>(index)].object : nullptr;
}

void Console::InstallGlobalChangeCallback(FnChangeCallback_t callback)
{
    if (callback && std::find(m_globalCallbacks.begin(), m_globalCallbacks.end(), callback) == m_globalCallbacks.end())
        m_globalCallbacks.push_back(callback);
}

void Console::RemoveGlobalChangeCallback(FnChangeCallback_t callback)
{
    std::erase(m_globalCallbacks, callback);
}

void Console::CallGlobalChangeCallbacks(ConVar* var, const char* oldString, float oldValue)
{
    for (FnChangeCallback_t callback : m_globalCallbacks) callback(var, oldString, oldValue);
}

void Console::Execute(std::string_view text)
{
    for (std::string_view piece : SplitCommands(text)) {
        // A command too long for the tokenizer is skipped; the tokenizer says so.
        CCommand command;
        if (command.Tokenize(std::string(piece).c_str()) && command.ArgC() > 0) Run(command);
    }
}

void Console::AddText(std::string_view text)
{
    m_buffer.emplace_back(text);
}

void Console::ExecuteBuffer()
{
    // Text queued by a running command waits for this loop; a nested run would reorder it.
    if (m_executingBuffer) return;
    m_executingBuffer = true;
    int executed = 0;
    while (!m_buffer.empty()) {
        if (++executed > kMaxCommandsPerBufferRun) {
            Warning("Console: more than %d queued command lines in one run, the rest dropped\n",
                    kMaxCommandsPerBufferRun);
            m_buffer.clear();
            break;
        }
        const std::string text = std::move(m_buffer.front());
        m_buffer.pop_front();
        Execute(text);
    }
    m_executingBuffer = false;
}

const Console::Entry* Console::Find(std::string_view name) const
{
    auto it = std::find_if(m_entries.begin(), m_entries.end(),
                           [name](const Entry& entry) { return SameName(entry.name, name); });
    return it == m_entries.end() ? nullptr : &*it;
}

void Console::Run(const CCommand& command)
{
    const Entry* entry = Find(command.Arg(0));
    if (!entry) {
        ConMsg("Unknown command \"%s\"\n", command.Arg(0));
        return;
    }
    if (entry->isCommand) {
        static_cast<ConCommand*>(entry->object)->Dispatch(command);
        return;
    }
    auto* var = static_cast<ConVar*>(entry->object);
    if (command.ArgC() == 1)
        ShowVariable(*var);
    else
        // One argument is taken without its quotes; more are taken as typed, as one text.
        var->SetValue(command.ArgC() == 2 ? command.Arg(1) : command.ArgS());
}

void Console::ShowVariable(const ConVar& var)
{
    ConMsg("\"%s\" = \"%s\" ( def. \"%s\" )\n", var.GetName(), var.GetString(), var.GetDefault());
    const char* help = var.GetHelpText();
    if (help && *help) ConMsg(" - %s\n", help);
}

}  // namespace host
