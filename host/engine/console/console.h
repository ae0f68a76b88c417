#pragma once
// The engine's console: the command buffer that runs console text, over the game's own console
// registry (vstdlib's ICvar, "VEngineCvar004"), in which every module registers its commands and
// variables. Commands are found through that registry and run with a CCommand laid out as the
// engine's.
#include <deque>
#include <string>
#include <string_view>

#include "icvar.h"

namespace kv::host {

class Console final {
public:
    // Connects vstdlib's console registry and initialises it.
    Console();
    ~Console();
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    // vstdlib's console registry, which the engine serves to every module.
    ICvar* Cvar() const { return m_cvar; }

    // Runs console text now, command by command: split at ';' and line breaks outside double
    // quotes, each command tokenized with the default break set and run by its first argument.
    void Execute(std::string_view text);
    // Queues console text behind what is already queued (the engine's command buffer).
    void AddText(std::string_view text);
    // Runs the queued text in order, also text queued while it runs.
    void ExecuteBuffer();

private:
    void Run(const CCommand& command);
    static void ShowVariable(const ConVar& var);

    ICvar* m_cvar = nullptr;
    std::deque<std::string> m_buffer;
    bool m_executingBuffer = false;
};

}  // namespace kv::host
