#pragma once
// The demo action script of a demo-range recording: at tick 0 announce the skip, hide the HUD and
// jump to the start tick; at the start tick run the start commands; 99 progress reports spread evenly
// over the range; at the end tick report 100, stop the recording and stop the demo.
#include <string>
#include <string_view>

namespace kv::recorder {

inline constexpr const char* kOverrideScript = "__override.vdm";
// The demo name that makes the engine read kOverrideScript as a demo's action script.
inline constexpr const char* kOverrideDemo = "__override.dem";
inline constexpr int kProgressActions = 99;

// The tick of progress action `i` (1 to 99) in the range start..end (end - start > 100):
// start + floor(i * (end - start) / 100), computed without overflow.
int ProgressTick(int start, int end, int i);

// Whether the engine launching `launched` plays `scriptDemo`, the demo file a script was written for
// (never when that is empty). The engine may add a folder in front, use the other separator or
// another letter case, or leave ".dem" away.
bool IsScriptDemo(std::string_view launched, std::string_view scriptDemo);

// The whole script text for the range, `startCommands` running at the start tick.
std::string BuildDemoScript(int start, int end, std::string_view startCommands);

}  // namespace kv::recorder
