#pragma once
// Demo action scripts ("<demo>.vdm"): a "demoactions" block of action blocks, each with its factory,
// the tick it starts at and, for "PlayCommands", the console text it runs.
//
//   demoactions {
//   "1" { name "1" factory "PlayCommands" starttick "0" commands "demo_gototick 100" }
//   }
//
// The text is the engine's key-value format: keys and values are words or double-quoted texts (no
// escapes), blocks are in braces, "//" starts a comment that runs to the end of the line.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv::host {

struct DemoAction {
    std::string name;
    std::string factory;
    int startTick = 0;
    std::string commands;
};

// The actions in script order; null, with the reason in `error`, for a text that is not a well-formed
// "demoactions" block. Keys are matched without regard to case; keys not listed above are ignored.
std::optional<std::vector<DemoAction>> ParseDemoActions(std::string_view text, std::string& error);

}  // namespace kv::host
