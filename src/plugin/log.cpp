#include "plugin/log.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "Color.h"
#include "tier0/dbg.h"

namespace kv::plugin {

namespace {

const Color kPrefixColor(0, 153, 153, 255);
const Color kAddedColor(0, 153, 0, 255);

void LogPrefix()
{
    ConColorMsg(kPrefixColor, "[%s] ", kProductWord);
}

}  // namespace

void Log(const char* format, ...)
{
    LogPrefix();
    char text[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    Msg("%s", text);
}

void LogAdded(const char* moduleName)
{
    LogPrefix();
    ConColorMsg(kAddedColor, "+ %s\n", moduleName);
}

void LogRemoved(const char* moduleName)
{
    LogPrefix();
    Warning("- %s\n", moduleName);
}

void PrintEvent(const char* event, ...)
{
    // One write of the whole line: the C runtime locks the stream per call, so a line printed piece by
    // piece could be split by another thread's event, and the reader that drives the run would see neither.
    char line[256];
    int length = std::snprintf(line, sizeof(line), "[%s] ", kProductWord);
    va_list args;
    va_start(args, event);
    length += std::max(std::vsnprintf(line + length, sizeof(line) - length - 1, event, args), 0);
    va_end(args);
    length = std::min<int>(length, sizeof(line) - 2);
    line[length++] = '\n';
    std::fwrite(line, 1, static_cast<size_t>(length), stdout);
    std::fflush(stdout);
}

}  // namespace kv::plugin
