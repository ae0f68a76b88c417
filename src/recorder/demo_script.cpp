#include "recorder/demo_script.h"

#include <cstdint>

namespace {

void AppendAction(std::string& script, int tick, std::string_view commands)
{
    script += "\"1\" { name \"1\" factory \"PlayCommands\" starttick \"";
    script += std::to_string(tick);
    script += "\" commands \"";
    script += commands;
    script += "\" }\n";
}

}  // namespace

int ProgressTick(int start, int end, int i)
{
    const std::int64_t span = static_cast<std::int64_t>(end) - start;
    return static_cast<int>(start + static_cast<std::int64_t>(i) * span / 100);
}

std::string BuildDemoScript(int start, int end, std::string_view startCommands)
{
    std::string script = "demoactions {\n";
    AppendAction(script, 0, "recorder_progress 0; cl_drawhud 0; demo_gototick " + std::to_string(start));
    AppendAction(script, start, startCommands);
    for (int i = 1; i <= kProgressActions; ++i)
        AppendAction(script, ProgressTick(start, end, i), "recorder_progress " + std::to_string(i));
    AppendAction(script, end, "recorder_progress 100; recorder_stop; stopdemo");
    script += "}";
    return script;
}
