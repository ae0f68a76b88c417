#pragma once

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
