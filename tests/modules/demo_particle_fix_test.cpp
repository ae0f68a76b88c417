// DemoParticleFix against the host client's own particle-creation routine.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "modules/demo_particle_fix.h"
#include "plugin/interfaces.h"
#include "support/fake_console.h"
#include "support/fake_engine_client.h"
#include "support/host_client_module.h"

using namespace kv::plugin;
using namespace kv::modules;

namespace {

constexpr char kRoutineStart[] = "\x44\x89\x4C\x24\x20\x44\x89\x44\x24\x18\x53\x55\x56\x57";

class DemoParticleFixTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(client.Loaded()) << dlerror();
        g_EngineClient = &engine;
        ASSERT_TRUE(fix.Load());
    }
    void TearDown() override
    {
        fix.Unload();
        g_EngineClient = nullptr;
    }

    // One creation as the client asks for it; the offset's bytes are distinct so a reordering shows.
    kv::host::ParticleEffect* Create()
    {
        return client.createParticle(&particles, "impact_dust", 3, 7, Vector{1.5f, -2.25f, 1e30f});
    }

    HostClientModule client;
    FakeConsole console;
    FakeEngineClient engine;
    DemoParticleFix fix;
    kv::host::ParticleProperty particles;
};

struct PlaybackCase {
    const char* name;
    int fixValue;
    bool playing;
    bool skipping;
    bool created;
    int playingAsked;  // how often the engine was asked whether a demo plays
    int skippingAsked;
};

void PrintTo(const PlaybackCase& c, std::ostream* os)
{
    *os << c.name;
}

class DemoParticleFixPlayback : public DemoParticleFixTest, public testing::WithParamInterface<PlaybackCase> {};

TEST_P(DemoParticleFixPlayback, RefusesEffectsOnlyWhileTheDemoSkips)
{
    const PlaybackCase& c = GetParam();
    console.Var("demo_particlefix")->SetValue(c.fixValue);
    engine.playing = c.playing;
    engine.skipping = c.skipping;

    kv::host::ParticleEffect* effect = Create();

    EXPECT_EQ(effect != nullptr, c.created);
    EXPECT_EQ(particles.EffectCount(), c.created ? 1 : 0) << "the routine ran or not";
    EXPECT_EQ(engine.playingAsked, c.playingAsked);
    EXPECT_EQ(engine.skippingAsked, c.skippingAsked);
}

INSTANTIATE_TEST_SUITE_P(States, DemoParticleFixPlayback,
                         testing::Values(PlaybackCase{"FixOffWhileSkipping", 0, true, true, true, 0, 0},
                                         PlaybackCase{"NoDemo", 1, false, true, true, 1, 0},
                                         PlaybackCase{"DemoAtNormalSpeed", 1, true, false, true, 1, 1},
                                         PlaybackCase{"DemoSkipping", 1, true, true, false, 1, 1},
                                         PlaybackCase{"AnyNonZeroValueIsOn", 2, true, true, false, 1, 1}),
                         [](const testing::TestParamInfo<PlaybackCase>& info) { return std::string(info.param.name); });

TEST_F(DemoParticleFixTest, ArgumentsReachTheRoutineUnchanged)
{
    engine.playing = true;
    kv::host::ParticleEffect* effect = Create();
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->name, "impact_dust");
    EXPECT_EQ(effect->attachType, 3);
    EXPECT_EQ(effect->attachmentPoint, 7);
    const Vector expected{1.5f, -2.25f, 1e30f};
    EXPECT_EQ(std::memcmp(&effect->originOffset, &expected, sizeof(Vector)), 0);
}

TEST_F(DemoParticleFixTest, TurningTheFixOffDuringASkipLetsTheNextEffectThrough)
{
    engine.playing = engine.skipping = true;
    EXPECT_EQ(Create(), nullptr);
    console.Var("demo_particlefix")->SetValue(0);
    EXPECT_NE(Create(), nullptr);
    console.Var("demo_particlefix")->SetValue(1);
    EXPECT_EQ(Create(), nullptr);
    EXPECT_EQ(particles.EffectCount(), 1);
}

TEST_F(DemoParticleFixTest, UnloadGivesTheRoutineBackItsOwnCode)
{
    auto* routine = reinterpret_cast<const void*>(client.createParticle);
    EXPECT_FALSE(HostClientModule::BeginsWith(routine, kRoutineStart, 14));
    fix.Unload();
    EXPECT_TRUE(HostClientModule::BeginsWith(routine, kRoutineStart, 14));
    engine.playing = engine.skipping = true;
    EXPECT_NE(Create(), nullptr);
    EXPECT_EQ(engine.playingAsked, 0);
}

// The game unloads the plugin while a client thread is inside the detour: Unload must not return before
// that thread is out, since the plugin's unload then releases the engine client the detour asks next.
TEST_F(DemoParticleFixTest, UnloadWaitsForAClientThreadInsideTheDetour)
{
    using namespace std::chrono_literals;
    engine.playing = engine.skipping = true;
    std::atomic<bool> inside{false};
    engine.whilePlayingAsked = [&] {
        inside = true;
        std::this_thread::sleep_for(300ms);
    };
    kv::host::ParticleEffect* effect = nullptr;
    std::thread clientThread([&] { effect = Create(); });
    while (!inside) std::this_thread::yield();

    fix.Unload();
    g_EngineClient = nullptr;  // as the plugin's unload clears it right after the modules' unloads
    clientThread.join();
    EXPECT_EQ(effect, nullptr);  // it finished inside the detour, which asked whether the demo skips
    EXPECT_EQ(engine.skippingAsked, 1);
}

}  // namespace
