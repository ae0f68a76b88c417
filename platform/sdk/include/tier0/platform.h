#pragma once
// Export macros and the few process facts the game's tier0 answers.

#include "tier0/msvc_abi.h"

// Marks a symbol that leaves its module: the plugin's CreateInterface and cvar, tier0's output
// functions, the Steam stand-in's entry points. Everything else in a module stays hidden, so two
// modules that both compile the tier1 code in keep their own copies apart.
#ifdef _WIN32
#define KV_EXPORT __declspec(dllexport)
#define KV_IMPORT __declspec(dllimport)
#else
#define KV_EXPORT __attribute__((visibility("default")))
#define KV_IMPORT __attribute__((visibility("default")))
#endif

// The game's own spelling for a C-linkage export. mingw's threads header takes a defined DLL_EXPORT to
// mean "winpthread is a DLL"; it is linked statically, so that header is read before the name exists.
#ifdef __MINGW32__
#include <pthread.h>
#endif
#define DLL_EXPORT extern "C" KV_EXPORT

#ifdef KV_BUILDING_TIER0
#define TIER0_API KV_EXPORT
#else
#define TIER0_API KV_IMPORT
#endif
// For tier0's C++ functions, which carry their MSVC name (KV_MSVC_NAME). A mingw build cannot mark
// those dllimport or dllexport: the import library and tier0's .def file bind them instead.
#if defined(_WIN32) && !defined(_MSC_VER)
#define TIER0_CPP_API
#else
#define TIER0_CPP_API TIER0_API
#endif
