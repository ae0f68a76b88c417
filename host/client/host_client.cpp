#include "client/host_client.h"

#include "tier0/dbg.h"

namespace host {

namespace {

constexpr const char* kTickEffect = "demo_tick_burst";
constexpr int kAttachAbsOrigin = 0;  // placed at the owner's origin, not following it
constexpr int kNoAttachmentPoint = -1;

}  // namespace

void HostClient::PostInit()
{
    ClientServicesInit(&m_services);
}

void HostClient::DemoFrame(int firstTick, int lastTick)
{
    // An effect lives for the frame that started it.
    m_demoParticles.ClearEffects();
    int requested = 0;
    int created = 0;
    for (int tick = firstTick; tick <= lastTick; ++tick) {
        if (tick % kTicksPerEffect != 0) continue;
        ++requested;
        const Vector offset{static_cast<float>(tick), 0.0f, 16.0f};
        // The creation may be refused (null); an effect that did not start is simply not shown.
        if (ParticlePropertyCreate(&m_demoParticles, kTickEffect, kAttachAbsOrigin, kNoAttachmentPoint, offset))
            ++created;
    }
    if (requested > 0) ConMsg("Client: tick %d: %d of %d particle effects created\n", lastTick, created, requested);
}

}  // namespace host
