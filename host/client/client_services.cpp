#include "client/client_services.h"

#include "tier0/dbg.h"

// The body of ClientServicesInit, reached once the guard byte has been set.
extern "C" __attribute__((visibility("hidden"))) void GAME_CALL ClientServicesStart(kv::host::ClientServices* services)
{
    ++services->startCount;
    ConMsg("Client: Steam services started\n");
}
