#pragma once
// What the host's engine asks of its client module once per demo frame: bring the entities to the
// demo tick and point the local player's view at the spectated player. Host-only; client.dll serves
// it through its CreateInterface like its other interfaces.
#define HOST_CLIENT_SIMULATION_VERSION "HostClientSimulation001"

namespace kv::host {

class IHostClientSimulation {
public:
    // `spectated`: a player's name or Steam ID as given to spec_player. Empty, or naming nobody, keeps
    // the entity the local player observes.
    virtual void Simulate(int tick, const char* spectated) = 0;

protected:
    ~IHostClientSimulation() = default;
};

}  // namespace kv::host
