// Prints what the Steam stand-in answers under the environment it was started with.
#include <cstdio>

#include "steam/steam_api.h"

int main()
{
    const bool init = SteamAPI_InitSafe();
    const HSteamUser user = SteamAPI_GetHSteamUser();
    const bool missing = SteamInternal_FindOrCreateUserInterface(user, "SteamUser023") == nullptr;
    std::printf("init=%d user=%d missing=%d\n", init ? 1 : 0, static_cast<int>(user), missing ? 1 : 0);
    return 0;
}
