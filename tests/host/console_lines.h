#pragma once
// What a console capture collected, one line per write as the host's console shows it, without the
// line's own line feed.
#include <string>
#include <utility>
#include <vector>

#include "engine/console/console_output.h"
#include "support/console_capture.h"

inline std::vector<std::string> HostConsoleLines(const kv::test::ConsoleCapture& capture)
{
    std::vector<std::string> lines;
    for (const kv::test::ConsoleWrite& write : capture.Writes()) {
        std::string line =
            kv::host::FormatConsoleWrite(write.channel, write.color ? &*write.color : nullptr, write.text);
        line.pop_back();
        lines.push_back(std::move(line));
    }
    return lines;
}
