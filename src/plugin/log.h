#pragma once
// The console log, and how the plugin, its modules and the recorder report what went wrong: a step
// that fails returns false (null where it returns an address) after it has printed the one console
// line that says why; the step that finds the fault words and prints it, and no caller prints the same
// fault again. A console command or a module's Load is where such a false ends. Code that has no
// console at hand (the patch library, the sound capture built without this library) or a rule that is
// also asked quietly (FileNameProblem) returns what went wrong instead: a HookRefusal, a RoutineRefusal
// or a text, empty when nothing did; the first caller that has the console prints it
// (kv::plugin::DetourInPlace for detours). Texts the console has always printed keep their words.

#include "tier0/dbg.h"

namespace kv::plugin {

// The product word that prefixes console log lines and standard-output event lines.
inline constexpr const char* kProductWord = "kelvarin";

// Console: teal "[kelvarin] " then the formatted text on the message channel.
void Log(const char* format, ...) KV_PRINTF_FORMAT(1, 2);
// Console: teal prefix, then "+ <name>" in green.
void LogAdded(const char* moduleName);
// Console: teal prefix, then "- <name>" on the warning channel.
void LogRemoved(const char* moduleName);

// Standard output: "[kelvarin] <event>\n", flushed before returning so a reader on a pipe sees the
// whole line at once. The event word is the format; only "RECORDER_PROGRESS_%s" takes an argument.
void PrintEvent(const char* event, ...) KV_PRINTF_FORMAT(1, 2);

}  // namespace kv::plugin
