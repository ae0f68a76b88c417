#pragma once
// Console output of the game's tier0 library. Every text goes to one process-wide output sink with
// the channel it was written on (and its colour, for ConColorMsg), so the game's console can show
// channels apart and tests can capture exactly what was printed.
#include "Color.h"
#include "tier0/platform.h"

enum class SpewChannel { Msg, Warning, ConMsg, ConWarning, ConColorMsg, Error };

// The channel's name as written here ("Msg", "ConColorMsg", ...), for sinks that show it.
extern "C" TIER0_API const char* SpewChannelName(SpewChannel channel);

// color is null unless the channel is ConColorMsg. text is the whole formatted text of one call,
// with no line break added.
using SpewOutputFunc_t = void (*)(SpewChannel channel, const Color* color, const char* text);

// Installs the sink (null restores the default, which writes one line per call to stderr with the
// channel's name in front). Returns the previous sink.
extern "C" TIER0_API SpewOutputFunc_t SpewOutputFunc(SpewOutputFunc_t sink);
extern "C" TIER0_API SpewOutputFunc_t GetSpewOutputFunc();

#define KV_PRINTF_FORMAT(fmtIndex, firstArg) __attribute__((format(printf, fmtIndex, firstArg)))

// The game's tier0 exports Msg, Warning and Error with C linkage and the Con* family as C++
// functions, under MSVC's decorated names.
extern "C" TIER0_API void Msg(const char* fmt, ...) KV_PRINTF_FORMAT(1, 2);
extern "C" TIER0_API void Warning(const char* fmt, ...) KV_PRINTF_FORMAT(1, 2);
TIER0_CPP_API void ConMsg(const char* fmt, ...) KV_MSVC_NAME("?ConMsg@@YAXPEBDZZ") KV_PRINTF_FORMAT(1, 2);
TIER0_CPP_API void ConWarning(const char* fmt, ...) KV_MSVC_NAME("?ConWarning@@YAXPEBDZZ") KV_PRINTF_FORMAT(1, 2);
TIER0_CPP_API void ConColorMsg(const Color& color, const char* fmt, ...)
    KV_MSVC_NAME("?ConColorMsg@@YAXAEBVColor@@PEBDZZ") KV_PRINTF_FORMAT(2, 3);

// Fatal error: the text goes to the sink on the Error channel, then to the error handler, which
// must not return (it may exit, longjmp or throw). Without a handler, or when it returns, the
// process ends with exit status 3 after standard streams are flushed.
using ErrorHandlerFunc_t = void (*)(const char* message);
extern "C" TIER0_API ErrorHandlerFunc_t SetErrorHandler(ErrorHandlerFunc_t handler);
extern "C" [[noreturn]] TIER0_API void Error(const char* fmt, ...) KV_PRINTF_FORMAT(1, 2);
