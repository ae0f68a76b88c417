#pragma once
// The Steamworks calls the plugin makes, as the Steam API library exports them. Here they come
// from our stand-in library (libsteam_api), which tests can steer.
#include <cstdint>

#if defined(_WIN32) && defined(KV_BUILDING_STEAM_API)
#define S_API extern "C" __declspec(dllexport)
#elif defined(_WIN32)
#define S_API extern "C" __declspec(dllimport)
#else
#define S_API extern "C" __attribute__((visibility("default")))
#endif

using HSteamUser = std::int32_t;
using HSteamPipe = std::int32_t;

// Starts the Steam API for this process; false when Steam is not available. Each successful start
// begins a new "init counter" generation (see SteamInternal_ContextInit).
S_API bool SteamAPI_InitSafe();
S_API void SteamAPI_Shutdown();

// The user of this process's Steam session; 0 before a successful SteamAPI_InitSafe.
S_API HSteamUser SteamAPI_GetHSteamUser();

// The interface of `version` that is not bound to a user (the Steam client), or null.
S_API void* SteamInternal_CreateInterface(const char* version);
// The interface of `version` for `user` (0: not bound to a user), created on first use; null when
// the API is not started or the version is not served.
S_API void* SteamInternal_FindOrCreateUserInterface(HSteamUser user, const char* version);

// Per-caller context caching. contextInitData points at the caller's record:
//   SteamContextInitData header, immediately followed by the caller's context.
// When the header's counter differs from the current init counter, the callback runs with the
// context's address to fill it and the counter is brought up to date. Returns the context's address.
struct SteamContextInitData {
    void (*initCallback)(void* context);
    std::uintptr_t counter;
};
S_API void* SteamInternal_ContextInit(void* contextInitData);

// Steering of the stand-in, for tests and the test host. initOk false makes SteamAPI_InitSafe fail;
// a non-null missingVersion makes both interface accessors answer null for exactly that version.
// Without a call, the environment decides at first use: KELVARIN_STEAM_INIT=0 fails the start,
// KELVARIN_STEAM_MISSING=<version> withholds that version. Also clears the request log.
S_API void SteamStandIn_Configure(bool initOk, const char* missingVersion);
// Every interface request since the last Configure, in order, each "<version>@<user>;" (user "-"
// for SteamInternal_CreateInterface), so tests can check which accessors ran and in what order.
S_API const char* SteamStandIn_Requests();
