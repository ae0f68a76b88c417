/*
 * Builds a demo action script and tells whether a launched demo is the one a script was written
 * for. BuildDemoScript appends each step through AppendAction, and IsScriptDemo compares names
 * after DemoKey folds them to one spelling.
 */
#include "recorder/demo_script.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>

namespace kv::recorder {

namespace {

// One spelling for every way a file system may be handed the same demo file.
std::string DemoKey(std::string_view name)
{
    std::string key(name);
    std::transform(key.begin(), key.end(), key.begin(), [](char c) {
        return c == '\\' ? '/' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    });
    // A name without ".dem" gets it, so "Demos\Match" and "demos/match.dem" give the same key,
    // "demos/match.dem".
    if (!key.ends_with(".dem")) key += ".dem";
    return key;
}

void AppendAction(std::string& script, int tick, std::string_view commands)
{
    script += "\"1\" { name \"1\" factory \"PlayCommands\" starttick \"";
    script += std::to_string(tick);
    script += "\" commands \"";
    script += commands;
    script += "\" }\n";
}

}  // namespace

bool IsScriptDemo(std::string_view launched, std::string_view scriptDemo)
{
    if (scriptDemo.empty()) return false;
    const std::string launchedKey = DemoKey(launched);
    const std::string scriptKey = DemoKey(scriptDemo);
    // The slash in front keeps a launched "xmatch.dem" from matching a script written for
    // "match.dem".
    return launchedKey == scriptKey || launchedKey.ends_with("/" + scriptKey);
}

int ProgressTick(int start, int end, int i)
{
    const std::int64_t span = static_cast<std::int64_t>(end) - start;
    // With start 10 and end 1010, i = 50 gives 10 + 50 * 1000 / 100 = 510. The product is taken in
    // 64 bits so a wide range cannot overflow.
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

}  // namespace kv::recorder
