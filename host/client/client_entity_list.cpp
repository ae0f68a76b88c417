/*
 * Writes positions and observer handles straight into each entity's raw bytes at the offsets
 * readers use. The constructor seeds the local player's view and the tick-0 positions. After that,
 * each Simulate call moves every entity, local player included, to the tick's formula position and
 * may retarget the local player's view.
 */
#include "client/client_entity_list.h"

#include <strings.h>

#include <cstdint>
#include <cstring>

namespace kv::host {

void ClientEntity::SetOrigin(const float (&origin)[3])
{
    std::memcpy(m_bytes + kOriginOffset, origin, sizeof(origin));
}

void ClientEntity::SetObserverTarget(std::uint32_t handle)
{
    std::memcpy(m_bytes + kObserverTargetOffset, &handle, sizeof(handle));
}

// For example, index 2 at tick 10 gives x 138, y -64 - 5 = -69 and z 2 + 2.5 = 4.5.
void DemoPlayerPosition(int index, int tick, float (&origin)[3])
{
    // In 64 bits: a demo may run up to the largest tick an int holds.
    origin[0] = static_cast<float>(64 * static_cast<std::int64_t>(index) + tick);
    origin[1] = -32.0f * static_cast<float>(index) - 0.5f * static_cast<float>(tick);
    origin[2] = static_cast<float>(index) + 0.25f * static_cast<float>(tick);
}

ClientEntityList::ClientEntityList()
{
    // Until told otherwise the local player's view is its own.
    m_entities[kLocalPlayerIndex].SetObserverTarget(EntityHandle(kLocalPlayerIndex));
    // An empty name returns before any retargeting, so this only places entities at tick 0 and
    // keeps the self-handle set just above.
    Simulate(0, "");
}

IClientEntity* ClientEntityList::GetClientEntity(int entityIndex)
{
    if (entityIndex <= 0 || entityIndex >= kEntityCount) return nullptr;
    return reinterpret_cast<IClientEntity*>(&m_entities[entityIndex]);
}

void ClientEntityList::Simulate(int tick, const char* spectated)
{
    for (int index = 1; index < kEntityCount; ++index) {
        float origin[3];
        DemoPlayerPosition(index, tick, origin);
        m_entities[index].SetOrigin(origin);
    }
    // A null, empty or unmatched name leaves the observer handle as it was.
    if (!spectated || !*spectated) return;
    // A name matches case-insensitively and a Steam ID only exactly.
    for (const DemoPlayerInfo& player : kDemoPlayers)
        if (strcasecmp(spectated, player.name) == 0 || std::strcmp(spectated, player.steamId) == 0)
            m_entities[kLocalPlayerIndex].SetObserverTarget(EntityHandle(player.index));
}

}  // namespace kv::host
