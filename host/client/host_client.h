#pragma once
// client.dll's side of the engine's frames: its start-up once the engine runs, and the particle
// effects of the demo being played.
#include "client/client_services.h"
#include "client/host_client_api.h"
#include "client/particle_property.h"

namespace kv::host {

class HostClient final : public IHostClient {
public:
    // The demo's world starts one effect every this many ticks.
    static constexpr int kTicksPerEffect = 8;

    void PostInit() override;
    void DemoFrame(int firstTick, int lastTick) override;
    void Connect(CreateInterfaceFn engineFactory) override;
    void Disconnect() override;

private:
    ClientServices m_services{};
    ParticleProperty m_demoParticles;
};

}  // namespace kv::host
