#pragma once
// The client's Steam-facing services, started once per client object by the game's run-once
// initialiser, which keeps its "started" flag in the object's byte at 0x118.
#include <cstddef>
#include <cstdint>

#include "os/windows_api.h"

namespace kv::host {

struct ClientServices {
    std::uint8_t otherState[0x118];  // the rest of the client object; the initialiser leaves it alone
    std::uint8_t started;  // the initialiser's guard: set before it does its work
    int startCount;  // how often the work ran; the guard keeps it at 1 at most
};
static_assert(offsetof(ClientServices, started) == 0x118);

}  // namespace kv::host

// The run-once initialiser (client_routines.S), Windows x64 convention. Exported so tests can call it
// as the client does.
extern "C" void GAME_CALL ClientServicesInit(kv::host::ClientServices* services);
