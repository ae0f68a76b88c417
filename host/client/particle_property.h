#pragma once
// The particle effects an entity has started. The game's creation routine works on this object.
#include <deque>
#include <string>

#include "mathlib/vector.h"
#include "os/windows_api.h"

namespace kv::host {

struct ParticleEffect {
    std::string name;
    int attachType;
    int attachmentPoint;
    Vector originOffset;
};

class ParticleProperty {
public:
    // The new effect stays valid until ClearEffects.
    ParticleEffect* Create(const char* name, int attachType, int attachmentPoint, const Vector& originOffset);
    int EffectCount() const { return static_cast<int>(m_effects.size()); }
    void ClearEffects() { m_effects.clear(); }

private:
    std::deque<ParticleEffect> m_effects;
};

}  // namespace kv::host

// The game's particle-effect creation routine (client_routines.S), a member of the property called
// with the Windows x64 convention: the offset travels as a pointer to the caller's copy. Returns the
// new effect. Exported so tests can call it as the client does.
extern "C" kv::host::ParticleEffect* GAME_CALL ParticlePropertyCreate(kv::host::ParticleProperty* self,
                                                                      const char* name, int attachType,
                                                                      int attachmentPoint, Vector originOffset);
