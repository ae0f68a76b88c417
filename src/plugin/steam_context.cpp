/*
 * Prepares the record that the Steam API's context initialisation fills with interface pointers.
 * CreateSteamContext allocates the header and the record together, with the header naming
 * FillContext as its callback, and starts the fill only when SteamAPI_InitSafe succeeds.
 * FillContext walks a table of member pointers and version strings, gets each interface in one of
 * three ways and stores it in its field. Requests therefore follow the table's order, while where
 * each pointer lands follows the record's layout.
 */
#include "plugin/steam_context.h"

#include <iterator>

namespace kv::plugin {

namespace {

// Asks for the version on behalf of the current Steam user's handle.
void* UserInterface(const char* version)
{
    return SteamInternal_FindOrCreateUserInterface(SteamAPI_GetHSteamUser(), version);
}

// One table row: the record field that takes the result, and how it is obtained; when client is
// set, globalUser is never looked at.
struct FillStep {
    void* SteamContext::*field;
    const char* version;
    bool globalUser;  // the utilities interface belongs to no user
    bool client;  // the client interface comes from the API itself
};

// In the order the Steamworks context initialisation asks for them (not the record's order).
constexpr FillStep kFillSteps[] = {
    {&SteamContext::steamClient, "SteamClient020", false, true},
    {&SteamContext::steamUser, "SteamUser023", false, false},
    {&SteamContext::steamFriends, "SteamFriends017", false, false},
    {&SteamContext::steamUtils, "SteamUtils010", true, false},
    {&SteamContext::steamMatchmaking, "SteamMatchMaking009", false, false},
    {&SteamContext::steamGameSearch, "SteamMatchGameSearch001", false, false},
    {&SteamContext::steamMatchmakingServers, "SteamMatchMakingServers002", false, false},
    {&SteamContext::steamUserStats, "STEAMUSERSTATS_INTERFACE_VERSION012", false, false},
    {&SteamContext::steamApps, "STEAMAPPS_INTERFACE_VERSION008", false, false},
    {&SteamContext::steamNetworking, "SteamNetworking006", false, false},
    {&SteamContext::steamRemoteStorage, "STEAMREMOTESTORAGE_INTERFACE_VERSION016", false, false},
    {&SteamContext::steamScreenshots, "STEAMSCREENSHOTS_INTERFACE_VERSION003", false, false},
    {&SteamContext::steamHTTP, "STEAMHTTP_INTERFACE_VERSION003", false, false},
    {&SteamContext::steamController, "SteamController008", false, false},
    {&SteamContext::steamUGC, "STEAMUGC_INTERFACE_VERSION017", false, false},
    {&SteamContext::steamAppList, "STEAMAPPLIST_INTERFACE_VERSION001", false, false},
    {&SteamContext::steamMusic, "STEAMMUSIC_INTERFACE_VERSION001", false, false},
    {&SteamContext::steamMusicRemote, "STEAMMUSICREMOTE_INTERFACE_VERSION001", false, false},
    {&SteamContext::steamHTMLSurface, "STEAMHTMLSURFACE_INTERFACE_VERSION_005", false, false},
    {&SteamContext::steamInventory, "STEAMINVENTORY_INTERFACE_V003", false, false},
    {&SteamContext::steamVideo, "STEAMVIDEO_INTERFACE_V007", false, false},
    {&SteamContext::steamParentalSettings, "STEAMPARENTALSETTINGS_INTERFACE_VERSION001", false, false},
    {&SteamContext::steamInput, "SteamInput006", false, false},
};
// One row per pointer of the record, whose header size check counts 23 as well.
static_assert(std::size(kFillSteps) == 23);

// Receives the record that follows the header, as a void pointer.
void FillContext(void* record)
{
    auto* context = static_cast<SteamContext*>(record);
    for (const FillStep& step : kFillSteps) {
        void* iface = step.client ? SteamInternal_CreateInterface(step.version)
            : step.globalUser     ? SteamInternal_FindOrCreateUserInterface(0, step.version)
                                  : UserInterface(step.version);
        // A null is stored too; fields after it keep the null they were created with.
        context->*step.field = iface;
        // No interface after a missing one is requested.
        if (!iface) return;
    }
}

}  // namespace

SteamContextOwner CreateSteamContext()
{
    // The API runs the callback on the context that follows its header, once per Steam initialisation.
    auto storage = std::make_unique<SteamContextStorage>(SteamContextStorage{{&FillContext, 0}, {}});
    // If Steam does not initialise, the record stays all null and is still returned.
    if (SteamAPI_InitSafe()) SteamInternal_ContextInit(storage.get());
    return storage;
}

}  // namespace kv::plugin
