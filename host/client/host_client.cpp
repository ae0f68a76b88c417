#include "client/host_client.h"

#include <algorithm>
#include <cstdint>

#include "tier0/dbg.h"
#include "tier1/tier1.h"
#include "vgui_controls/Controls.h"

namespace kv::host {

namespace {

constexpr const char* kTickEffect = "demo_tick_burst";
constexpr int kAttachAbsOrigin = 0;  // placed at the owner's origin, not following it
constexpr int kNoAttachmentPoint = -1;
// Effects of ticks further back than this in one frame would be over before the frame shows: a skip
// across millions of ticks asks only for the effects of its last ones.
constexpr std::int64_t kEffectTicksPerFrame = 4096;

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
    // In 64 bits: the last tick may be the largest an int holds, and one step past it must end the loop.
    const std::int64_t last = lastTick;
    std::int64_t tick = std::max<std::int64_t>(firstTick, last - kEffectTicksPerFrame + 1);
    tick += (kTicksPerEffect - tick % kTicksPerEffect) % kTicksPerEffect;
    for (; tick <= last; tick += kTicksPerEffect) {
        ++requested;
        const Vector offset{static_cast<float>(tick), 0.0f, 16.0f};
        // The creation may be refused (null); an effect that did not start is simply not shown.
        if (ParticlePropertyCreate(&m_demoParticles, kTickEffect, kAttachAbsOrigin, kNoAttachmentPoint, offset))
            ++created;
    }
    if (requested > 0) ConMsg("Client: tick %d: %d of %d particle effects created\n", lastTick, created, requested);
}

void HostClient::Connect(CreateInterfaceFn engineFactory)
{
    CreateInterfaceFn factories[] = {engineFactory};
    ConnectTier1Libraries(factories, 1);
    VGui_InitInterfacesList("client", factories, 1);
    ConVar_Register(0, nullptr);
}

void HostClient::Disconnect()
{
    ConVar_Unregister();
    DisconnectTier1Libraries();
}

}  // namespace kv::host
