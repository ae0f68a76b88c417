#pragma once
#include <cstddef>
#include <memory>

#include "steam/steam_api.h"

namespace kv::plugin {

// Pointers to the Steam API's interfaces, in the order the Steamworks context lays them out. The
// plugin makes a fresh record at every load and frees it at unload; nothing reads it after filling.
struct SteamContext {
    void* steamClient;
    void* steamUser;
    void* steamFriends;
    void* steamUtils;
    void* steamMatchmaking;
    void* steamGameSearch;
    void* steamUserStats;
    void* steamApps;
    void* steamMatchmakingServers;
    void* steamNetworking;
    void* steamRemoteStorage;
    void* steamScreenshots;
    void* steamHTTP;
    void* steamController;
    void* steamUGC;
    void* steamAppList;
    void* steamMusic;
    void* steamMusicRemote;
    void* steamHTMLSurface;
    void* steamInventory;
    void* steamVideo;
    void* steamParentalSettings;
    void* steamInput;
};
static_assert(sizeof(SteamContext) == 23 * sizeof(void*));

// What the Steam API's context initialisation is handed: its own header, directly followed by the
// record it fills. The record lives and dies with it.
struct SteamContextStorage {
    SteamContextInitData init;
    SteamContext context;
};
static_assert(offsetof(SteamContextStorage, context) == sizeof(SteamContextInitData));
using SteamContextOwner = std::unique_ptr<SteamContextStorage>;

// Makes a new, all-null record; when the Steam API initialises, fills it field by field through the
// Steam context initialisation, stopping at the first interface the API does not serve.
SteamContextOwner CreateSteamContext();

}  // namespace kv::plugin
