#pragma once
// Skipping through a demo replays every tick in between within a few frames; each of them may start
// particle effects that nobody will see. This fix refuses the client's particle-effect creation while
// the demo skips, so the skip neither stalls on effects nor lands in a cloud of stale ones.
#include "mathlib/vector.h"
#include "patch/hook.h"
#include "plugin/module.h"
#include "tier1/convar.h"

namespace kv::modules {

class DemoParticleFix : public plugin::Module {
public:
    DemoParticleFix();

    bool Load() override;
    void Unload() override;
    const char* GetName() override { return "DemoParticleFix"; }

    // In place of the client's particle-effect creation (the effect's owner, its name, how and where
    // it attaches, its offset from the attachment). Null while the fix refuses it; the client's callers
    // take null as "no effect".
    void* OnCreateParticle(void* self, const char* effectName, int attachType, int attachmentPoint,
                           Vector originOffset);

private:
    ConVar particleFixVar;
    // Zero-filled: an all-zero hook is a valid never-enabled one, so Unload may disable it whether or
    // not Load found the routine.
    kv::patch::Hook particleHook{};
};

}  // namespace kv::modules
