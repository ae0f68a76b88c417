/*
 * Stores started particle effects in a deque, and the assembly-called entry below forwards to
 * Create.
 */
#include "client/particle_property.h"

namespace kv::host {

ParticleEffect* ParticleProperty::Create(const char* name, int attachType, int attachmentPoint,
                                         const Vector& originOffset)
{
    // A null name is kept as an empty string. Appending to a deque leaves earlier elements in
    // place, so pointers already returned stay usable.
    return &m_effects.emplace_back(ParticleEffect{name ? name : "", attachType, attachmentPoint, originOffset});
}

}  // namespace kv::host

// The body of ParticlePropertyCreate, past the prologue written in assembly.
extern "C" __attribute__((visibility("hidden"))) kv::host::ParticleEffect* GAME_CALL ParticlePropertyCreateEffect(
    kv::host::ParticleProperty* self, const char* name, int attachType, int attachmentPoint, const Vector* originOffset)
{
    return self->Create(name, attachType, attachmentPoint, *originOffset);
}
