#pragma once
// What engine.dll asks of client.dll beyond the interfaces plugins see: finishing its start-up once
// the engine runs, and its share of every frame of demo playback. client.dll serves it through its
// exported CreateInterface.
#include "tier1/interface.h"

#define HOST_CLIENT_INTERFACE_VERSION "VHostClient001"

namespace kv::host {

class IHostClient {
public:
    // The engine's first frame, after the server plugins have loaded: the client finishes its
    // start-up (the run-once initialiser of its services).
    virtual void PostInit() = 0;
    // One frame of demo playback, after the engine advanced the demo: the ticks from firstTick to
    // lastTick were played in it (several while playback skips ahead; none when firstTick > lastTick).
    virtual void DemoFrame(int firstTick, int lastTick) = 0;
    // Right after the engine loaded client.dll: the client connects to the engine's console and
    // registers its console objects, among them the vgui controls' variables, as the game's client
    // does. Disconnect takes them back before the engine unloads it.
    virtual void Connect(CreateInterfaceFn engineFactory) = 0;
    virtual void Disconnect() = 0;

protected:
    ~IHostClient() = default;
};

}  // namespace kv::host
