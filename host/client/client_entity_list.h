#pragma once
// "VClientEntityList003": the client's entities by index, and the demo world they belong to.
//
// Entity 1 is the local player (the demo's own client, a spectator); entities 2 to 5 are the players
// of the demo. Each entity's position follows the demo tick (DemoPlayerPosition), so what a reader
// takes from an entity at a tick can be checked against the formula.
#include <cstddef>
#include <cstdint>

#include "client/client_simulation.h"
#include "icliententitylist.h"

namespace kv::host {

// A client entity laid out as the game's are where other modules read them in place: three floats
// x, y, z at byte 376, and for a player the handle of the entity it observes at byte 5712 (index in
// the low 11 bits, a serial number above them).
class ClientEntity {
public:
    static constexpr std::size_t kOriginOffset = 376;
    static constexpr std::size_t kObserverTargetOffset = 5712;

    void SetOrigin(const float (&origin)[3]);
    void SetObserverTarget(std::uint32_t handle);

private:
    alignas(16) std::byte m_bytes[kObserverTargetOffset + sizeof(std::uint32_t)]{};
};

struct DemoPlayerInfo {
    int index;
    const char* name;
    const char* steamId;
};

inline constexpr int kLocalPlayerIndex = 1;
inline constexpr DemoPlayerInfo kDemoPlayers[] = {
    {2, "alpha", "STEAM_1:0:1002"},
    {3, "bravo", "STEAM_1:1:1003"},
    {4, "charlie", "STEAM_1:0:1004"},
    {5, "delta", "STEAM_1:1:1005"},
};
inline constexpr int kEntityCount = 6;  // the world (0, no object), the local player, four players
// The serial number that every entity handle of the demo carries above its index.
inline constexpr std::uint32_t kHandleSerial = 0x2A;

inline constexpr std::uint32_t EntityHandle(int index)
{
    return (kHandleSerial << 11) | static_cast<std::uint32_t>(index);
}

// Where entity `index` stands at demo tick `tick`: exact in binary floating point for every tick of
// a demo, so printed positions can be compared as text.
void DemoPlayerPosition(int index, int tick, float (&origin)[3]);

class ClientEntityList final : public IClientEntityList, public IHostClientSimulation {
public:
    ClientEntityList();

    // Null for the world and for indices without an entity.
    IClientEntity* GetClientEntity(int entityIndex) override;
    void Simulate(int tick, const char* spectated) override;

private:
    ClientEntity m_entities[kEntityCount];
};

}  // namespace kv::host
