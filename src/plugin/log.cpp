#include "plugin/log.h"

#include <cstdarg>
#include <cstdio>

#include "Color.h"
#include "tier0/dbg.h"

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
    std::printf("[%s] ", kProductWord);
    va_list args;
    va_start(args, event);
    std::vprintf(event, args);
    va_end(args);
    std::printf("\n");
    std::fflush(stdout);
}
