#include "modules/demo_particle_fix.h"

#include "cdll_int.h"
#include "patch/detour_binding.h"
#include "patch/detour_exit.h"
#include "patch/pattern_scanner.h"
#include "plugin/detour_report.h"
#include "plugin/interfaces.h"
#include "plugin/required_interfaces.h"

namespace kv::modules {

using kv::patch::FindPattern;
using plugin::g_EngineClient;

namespace {

// The routine's first 14 bytes: it spills its two int arguments to their home slots and pushes four
// registers, which is exactly what the hook takes.
constexpr const char* kCreateParticlePattern = "44 89 4C 24 20 44 89 44 24 18 53 55 56 57";
constexpr const char* kCreateParticleRoutine = "the client's particle-effect creation";

}  // namespace

DETOUR_BINDING(CreateParticle, Game, DemoParticleFix, void*, void* self, const char* effectName, int attachType,
               int attachmentPoint, Vector originOffset);

DemoParticleFix::DemoParticleFix() : particleFixVar("demo_particlefix", "1", 0, "Hides particles during demo skip") {}

bool DemoParticleFix::Load()
{
    // The detour asks the engine client about demo playback on every particle effect.
    if (!kv::plugin::HasInterfaces(GetName(), {{g_EngineClient, "VEngineClient014"}})) return false;
    void* target = FindPattern("client.dll", kCreateParticlePattern, 0, 0);
    return kv::plugin::DetourInPlace(
        GetName(), kCreateParticleRoutine,
        InstallHook<CreateParticleDetour>(particleHook, target, &DemoParticleFix::OnCreateParticle, this));
}

void DemoParticleFix::Unload()
{
    // The client's threads leave the detour before the variable and the engine client it reads go.
    kv::plugin::ReportDetourRemoval(GetName(), kCreateParticleRoutine, particleHook.Disable());
    kv::patch::WaitForDetourCallsToLeave({&particleHook});
}

void* DemoParticleFix::OnCreateParticle(void* self, const char* effectName, int attachType, int attachmentPoint,
                                        Vector originOffset)
{
    // Cheapest test first: with the fix off the engine is not asked at all, and whether playback
    // skips only means something while a demo plays.
    if (particleFixVar.GetInt() != 0 && g_EngineClient->IsPlayingDemo() && g_EngineClient->IsDemoSkipping())
        return nullptr;
    return CreateParticleDetour::Original(particleHook)(self, effectName, attachType, attachmentPoint, originOffset);
}

}  // namespace kv::modules
