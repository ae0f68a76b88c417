#pragma once
// Console output of the game's tier0 library. Every text goes through tier0's spew system: the
// installed output function receives it with its type, and while it runs tier0 answers the text's
// group ("console" for the Con* family), level and colour.
#include "Color.h"
#include "tier0/platform.h"

enum SpewType_t { SPEW_MESSAGE = 0, SPEW_WARNING, SPEW_ASSERT, SPEW_ERROR, SPEW_LOG, SPEW_TYPE_COUNT };
enum SpewRetval_t { SPEW_DEBUGGER = 0, SPEW_CONTINUE, SPEW_ABORT };

// Returns what tier0 does next: SPEW_CONTINUE to go on; after an SPEW_ERROR tier0 ends the process.
using SpewOutputFunc_t = SpewRetval_t (*)(SpewType_t type, const char* text);

extern "C" TIER0_API void SpewOutputFunc(SpewOutputFunc_t func);
extern "C" TIER0_API SpewOutputFunc_t GetSpewOutputFunc();
// Valid inside the output function only: the text's group, level and colour.
extern "C" TIER0_API const char* GetSpewOutputGroup();
extern "C" TIER0_API int GetSpewOutputLevel();
extern "C" TIER0_API const Color* GetSpewOutputColor();
// Texts of `group` print up to `level`. The Con* family writes in the "console" group at level 1,
// which the engine activates at start.
extern "C" TIER0_API void SpewActivate(const char* group, int level);

#define KV_PRINTF_FORMAT(fmtIndex, firstArg) __attribute__((format(printf, fmtIndex, firstArg)))

// The game's tier0 exports Msg, Warning and Error with C linkage and the Con* family as C++
// functions, under MSVC's decorated names on Windows.
extern "C" TIER0_API void Msg(const char* fmt, ...) KV_PRINTF_FORMAT(1, 2);
extern "C" TIER0_API void Warning(const char* fmt, ...) KV_PRINTF_FORMAT(1, 2);
TIER0_CPP_API void ConMsg(const char* fmt, ...) KV_MSVC_NAME("?ConMsg@@YAXPEBDZZ") KV_PRINTF_FORMAT(1, 2);
TIER0_CPP_API void ConWarning(const char* fmt, ...) KV_MSVC_NAME("?ConWarning@@YAXPEBDZZ") KV_PRINTF_FORMAT(1, 2);
TIER0_CPP_API void ConColorMsg(const Color& color, const char* fmt, ...)
    KV_MSVC_NAME("?ConColorMsg@@YAXAEBVColor@@PEBDZZ") KV_PRINTF_FORMAT(2, 3);

// Fatal error: the text goes to the output function as SPEW_ERROR, then tier0 ends the process.
extern "C" [[noreturn]] TIER0_API void Error(const char* fmt, ...) KV_PRINTF_FORMAT(1, 2);
