#include "engine/console/console.h"

#include <strings.h>

#include <algorithm>

#include "engine/console/command_splitter.h"
#include "game_console.h"
#include "tier0/dbg.h"

namespace kv::host {

using sdk::GameConsoleRegistry;

namespace {

// A command that keeps queueing itself would otherwise hold the engine in one buffer run forever.
constexpr int kMaxCommandsPerBufferRun = 8192;

}  // namespace

Console::Console() : m_cvar(GameConsoleRegistry()) {}

Console::~Console() = default;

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

void Console::Run(const CCommand& command)
{
    ConCommandBase* object = m_cvar ? m_cvar->FindCommandBase(command.Arg(0)) : nullptr;
    if (!object) {
        ConMsg("Unknown command \"%s\"\n", command.Arg(0));
        return;
    }
    if (object->IsCommand()) {
        static_cast<ConCommand*>(object)->Dispatch(command);
        return;
    }
    auto* var = static_cast<ConVar*>(object);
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

}  // namespace kv::host
