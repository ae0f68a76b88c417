// Detours over routines that begin with exactly the game's bytes, bound as the system binds its own:
// the patched routine reaches the member through the thunk, and the member runs the routine's own code
// through the trampoline.
#include "hook_test_support.h"
#include "patch/detour_binding.h"
#include "patch/pattern_scanner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kv::patch;

// The routines call through table, whose only filled slots in kEngineTable are 4 to 6.
struct GameEngine {
    void* const* table;
    int stops;  // counted by the demo-stop routine, at offset 8
};

// Padded so its fields sit at the routine's fixed offsets. The static_assert fails the build if a
// layout change moves runs.
struct GameClient {
    unsigned char unused[0x118];
    unsigned char initialized;  // offset 0x118: the run-once guard
    unsigned char padding[3];
    int runs;  // offset 0x11C
};
static_assert(offsetof(GameClient, runs) == 0x11C);

extern "C" {
// Defined outside this file with the game's calling convention. extern "C" keeps their names
// unmangled.
bool GAME_CALL GameSoundUpdate(float* clock, float frameTime);
void GAME_CALL GameDemoLaunch(GameEngine* self, const char* demo);
void GAME_CALL GameDemoStop(GameEngine* self);
void GAME_CALL GamePaint(int end, bool doubled);
void GAME_CALL GameTransfer(int* out, int count);
void* GAME_CALL GameCreateParticle(void* system, const char* name, int group, int index, void* extra);
void GAME_CALL GameClientInit(GameClient* self);

// State the routines read or write. Each test sets what its routine needs before calling it.
extern unsigned char g_gameSoundEnabled;
extern unsigned char g_gameSoundPaused;
extern void* g_gameDemoPlayer;
extern int g_gamePaintedTime;
extern int g_gamePaintBuffer[64];
}

namespace {

// Declared ahead because each DETOUR_BINDING below names GameDetours as its owner.
class GameDetours;

// As the tests further on use them, each binding supplies a SoundUpdateDetour type for InstallHook
// and Original, plus g_SoundUpdateInstance, g_SoundUpdateCallback and a thunk, all for a member of
// GameDetours.
DETOUR_BINDING(SoundUpdate, Game, GameDetours, bool, float*, float);
DETOUR_BINDING(DemoLaunch, Game, GameDetours, void, GameEngine*, const char*);
DETOUR_BINDING(DemoStop, Game, GameDetours, void, GameEngine*);
DETOUR_BINDING(Paint, Game, GameDetours, void, int, bool);
DETOUR_BINDING(Transfer, Game, GameDetours, void, int*, int);
DETOUR_BINDING(CreateParticle, Game, GameDetours, void*, void*, const char*, int, int, void*);
DETOUR_BINDING(ClientInit, Game, GameDetours, void, GameClient*);

// The owner of the detours, as a module is: each member notes its call, then runs the routine's own
// code through the trampoline (the run-once member, like the system's, runs nothing).
class GameDetours {
public:
    // One Hook per routine. Original reads the trampoline from these, so each must live as long as
    // its patch.
    Hook soundUpdateHook{}, demoLaunchHook{}, demoStopHook{}, paintHook{}, transferHook{}, particleHook{},
        clientInitHook{};
    // Each member adds its note and a ';', and the tests compare the whole string exactly.
    std::string calls;
    // When true, OnCreateParticle returns null without running the routine's code.
    bool skipParticles = false;

    bool OnSoundUpdate(float* clock, float frameTime)
    {
        Note("sound update");
        // Calls through the trampoline; calling GameSoundUpdate here would enter this member
        // again.
        return SoundUpdateDetour::Original(soundUpdateHook)(clock, frameTime);
    }
    void OnDemoLaunch(GameEngine* engine, const char* demo)
    {
        Note(std::string("demo launch ") + demo);
        DemoLaunchDetour::Original(demoLaunchHook)(engine, demo);
    }
    void OnDemoStop(GameEngine* engine)
    {
        Note("demo stop");
        DemoStopDetour::Original(demoStopHook)(engine);
    }
    void OnPaint(int end, bool doubled)
    {
        Note("paint " + std::to_string(end));
        PaintDetour::Original(paintHook)(end, doubled);
    }
    void OnTransfer(int* out, int count)
    {
        Note("transfer " + std::to_string(count));
        TransferDetour::Original(transferHook)(out, count);
    }
    void* OnCreateParticle(void* system, const char* name, int group, int index, void* extra)
    {
        Note(std::string("particle ") + name);
        // The note is written first, so a withheld call still shows in calls.
        if (skipParticles) return nullptr;
        return CreateParticleDetour::Original(particleHook)(system, name, group, index, extra);
    }
    // Never calls Original, so while patched the routine's own body does not run at all.
    void OnClientInit(GameClient*) { Note("client init"); }

private:
    void Note(const std::string& call) { calls += call + ";"; }
};

struct GameRoutine {
    const char* name;
    void* address;
    const char* pattern;
    int taken;
};
const GameRoutine kRoutines[] = {
    {"sound update", reinterpret_cast<void*>(GameSoundUpdate),
     "40 53 48 83 EC 40 80 3D ?? ?? ?? ?? ?? 48 8B D9 0F 29 74 24 ?? 0F 28 F1 74 2B 80 3D ?? ?? ?? ?? ?? 75 22", 16},
    {"demo launch", reinterpret_cast<void*>(GameDemoLaunch),
     "48 89 5C 24 08 48 89 74 24 10 48 89 7C 24 18 41 56 48 81 EC 20 02 00 00 48 8B 01 48 8B FA 4C 8B F1 FF 50 20", 15},
    {"demo stop", reinterpret_cast<void*>(GameDemoStop),
     "40 53 48 83 EC 30 48 8B 01 48 8B D9 FF 50 30 84 C0 0F 84 ?? ?? ?? ?? 48 8B 0D ?? ?? ?? ?? 48 89 74 24 40 0F 29 "
     "74 "
     "24 20 48 8B 01 FF 50 20 48 8D 4B 08 E8 ?? ?? ?? ??",
     15},
    {"paint", reinterpret_cast<void*>(GamePaint),
     "48 8B C4 88 50 10 89 48 08 53 48 81 EC ?? ?? ?? ?? 48 89 78 E0 33 FF 4C 89 68 D0 4C 89 78 C0", 17},
    {"transfer", reinterpret_cast<void*>(GameTransfer),
     "48 89 5C 24 ?? 48 89 4C 24 ?? 55 56 57 41 54 41 55 41 56 41 57 48 8D AC 24 ?? ?? ?? ?? B8 ?? ?? ?? ?? E8 ?? ?? "
     "?? ??",
     15},
    {"particle", reinterpret_cast<void*>(GameCreateParticle), "44 89 4C 24 20 44 89 44 24 18 53 55 56 57", 14},
    {"run once", reinterpret_cast<void*>(GameClientInit),
     "40 53 48 83 EC 20 80 B9 18 01 00 00 00 48 8B D9 75 ?? C6 81 18 01 00 00 01", 16},
};

TEST(GameRoutines, BeginWithTheGamePatterns)
{
    for (const GameRoutine& routine : kRoutines) {
        SCOPED_TRACE(routine.name);
        ParsedPattern pattern;
        ASSERT_TRUE(ParsePattern(routine.pattern, pattern));
        EXPECT_TRUE(MatchPattern(static_cast<const std::uint8_t*>(routine.address), pattern));
        // A Hook built with a null detour serves only to read the length it computed for this
        // address.
        EXPECT_EQ(Hook(routine.address, nullptr).length, routine.taken);
    }
}

// Each test installs one detour and checks on leaving that the routine's bytes are back.
class GameRoutineDetour : public ::testing::Test {
protected:
    // Must be the first call in every test: TearDown asserts routine_ was set, and it compares 64
    // bytes recorded here, before any patch.
    void Watch(void* routine)
    {
        routine_ = routine;
        original_ = kv::test::BytesAt(routine, 64);
    }
    // Runs after the test body, so each test must Disable every hook it installed before
    // returning.
    void TearDown() override
    {
        ASSERT_NE(routine_, nullptr);
        EXPECT_EQ(kv::test::BytesAt(routine_, 64), original_);
    }

    GameDetours owner;

private:
    void* routine_ = nullptr;
    kv::test::Bytes original_;
};

TEST_F(GameRoutineDetour, SoundUpdateComparesTheSameEngineByte)
{
    Watch(reinterpret_cast<void*>(GameSoundUpdate));
    g_gameSoundEnabled = 1;
    g_gameSoundPaused = 0;
    float clock = 0;
    // Clock goes 0 + 0.5 = 0.5 before the hook; the call at 493 adds 0.25 to make 0.75.
    ASSERT_TRUE(GameSoundUpdate(&clock, 0.5f));
    ASSERT_EQ(InstallHook<SoundUpdateDetour>(owner.soundUpdateHook, reinterpret_cast<void*>(GameSoundUpdate),
                                             &GameDetours::OnSoundUpdate, &owner),
              HookRefusal::None);
    EXPECT_TRUE(GameSoundUpdate(&clock, 0.25f));
    EXPECT_FLOAT_EQ(clock, 0.75f);
    // The trampoline's compare reads the engine's own flags: off, then paused, each gives 0.
    g_gameSoundEnabled = 0;
    EXPECT_FALSE(GameSoundUpdate(&clock, 0.25f));
    g_gameSoundEnabled = 1;
    g_gameSoundPaused = 1;
    // Called through Original rather than the routine, so it adds no note. That is why calls holds
    // two entries, and clock stays 0.75 because both refused updates add nothing.
    EXPECT_FALSE(SoundUpdateDetour::Original(owner.soundUpdateHook)(&clock, 0.25f));
    g_gameSoundPaused = 0;
    EXPECT_FLOAT_EQ(clock, 0.75f);
    EXPECT_EQ(owner.calls, "sound update;sound update;");
    EXPECT_EQ(owner.soundUpdateHook.Disable(), HookRefusal::None);
    // Unpatched again: 0.75 + 0.25 gives 1.0, and no note is added.
    EXPECT_TRUE(GameSoundUpdate(&clock, 0.25f));
    EXPECT_FLOAT_EQ(clock, 1.0f);
}

struct EngineLog {
    int opened = 0;
    std::string script;
    bool playing = false;
    int playerStops = 0;
} g_engineLog;

void GAME_CALL EngineOpen(GameEngine*)
{
    ++g_engineLog.opened;
}
void GAME_CALL EngineReadScript(GameEngine*, const char* demo)
{
    g_engineLog.script = demo;
}
bool GAME_CALL EngineIsPlaying(GameEngine*)
{
    return g_engineLog.playing;
}
void GAME_CALL PlayerStop(void*)
{
    ++g_engineLog.playerStops;
}

// Only slots 4 to 6 are filled; the others stay null.
void* const kEngineTable[7] = {nullptr,
                               nullptr,
                               nullptr,
                               nullptr,
                               reinterpret_cast<void*>(EngineOpen),
                               reinterpret_cast<void*>(EngineReadScript),
                               reinterpret_cast<void*>(EngineIsPlaying)};
void* const kPlayerTable[5] = {nullptr, nullptr, nullptr, nullptr, reinterpret_cast<void*>(PlayerStop)};

TEST_F(GameRoutineDetour, DemoLaunchRunsThroughTheMember)
{
    Watch(reinterpret_cast<void*>(GameDemoLaunch));
    // g_engineLog is shared by every test, so it is cleared first.
    g_engineLog = {};
    GameEngine engine{kEngineTable, 0};
    // Runs before the hook, so it counts in opened but leaves no note; hence opened is 2 and calls
    // holds only the second launch.
    GameDemoLaunch(&engine, "first");
    ASSERT_EQ(InstallHook<DemoLaunchDetour>(owner.demoLaunchHook, reinterpret_cast<void*>(GameDemoLaunch),
                                            &GameDetours::OnDemoLaunch, &owner),
              HookRefusal::None);
    GameDemoLaunch(&engine, "second");
    EXPECT_EQ(owner.calls, "demo launch second;");
    EXPECT_EQ(g_engineLog.opened, 2);
    EXPECT_EQ(g_engineLog.script, "second");
    EXPECT_EQ(owner.demoLaunchHook.Disable(), HookRefusal::None);
}

TEST_F(GameRoutineDetour, DemoStopRunsThroughTheMember)
{
    Watch(reinterpret_cast<void*>(GameDemoStop));
    g_engineLog = {};
    // Stands in for the player object: its first member is the table the stop routine calls
    // through, whose slot 4 is PlayerStop.
    struct {
        void* const* table = kPlayerTable;
    } player;
    g_gameDemoPlayer = &player;
    GameEngine engine{kEngineTable, 0};
    g_engineLog.playing = true;
    GameDemoStop(&engine);
    ASSERT_EQ(InstallHook<DemoStopDetour>(owner.demoStopHook, reinterpret_cast<void*>(GameDemoStop),
                                          &GameDetours::OnDemoStop, &owner),
              HookRefusal::None);
    GameDemoStop(&engine);
    g_engineLog.playing = false;
    // With playing false, neither counter moves. The stops and playerStops totals of 2 therefore
    // come from the unhooked call at 568 and the hooked one at 572.
    GameDemoStop(&engine);
    EXPECT_EQ(owner.calls, "demo stop;demo stop;");
    EXPECT_EQ(engine.stops, 2);
    EXPECT_EQ(g_engineLog.playerStops, 2);
    EXPECT_EQ(owner.demoStopHook.Disable(), HookRefusal::None);
}

TEST_F(GameRoutineDetour, PaintAndTransferRunThroughTheirMembers)
{
    Watch(reinterpret_cast<void*>(GamePaint));
    g_gamePaintedTime = 0;
    GamePaint(4, false);
    ASSERT_EQ(
        InstallHook<PaintDetour>(owner.paintHook, reinterpret_cast<void*>(GamePaint), &GameDetours::OnPaint, &owner),
        HookRefusal::None);
    // The fixture watches only GamePaint, so GameTransfer's bytes are kept here and checked after
    // its Disable.
    const kv::test::Bytes transferBytes = kv::test::BytesAt(reinterpret_cast<void*>(GameTransfer), 64);
    ASSERT_EQ(InstallHook<TransferDetour>(owner.transferHook, reinterpret_cast<void*>(GameTransfer),
                                          &GameDetours::OnTransfer, &owner),
              HookRefusal::None);
    GamePaint(8, true);
    EXPECT_EQ(g_gamePaintedTime, 8);
    EXPECT_EQ(std::vector<int>(g_gamePaintBuffer, g_gamePaintBuffer + 4), (std::vector<int>{8, 10, 12, 14}));
    int out[4] = {};
    GameTransfer(out, 4);
    EXPECT_EQ(std::vector<int>(out, out + 4), (std::vector<int>{4, 5, 6, 7}));
    EXPECT_EQ(owner.calls, "paint 8;transfer 4;");
    // The hooks are disabled in reverse order of installation.
    EXPECT_EQ(owner.transferHook.Disable(), HookRefusal::None);
    EXPECT_EQ(kv::test::BytesAt(reinterpret_cast<void*>(GameTransfer), 64), transferBytes);
    EXPECT_EQ(owner.paintHook.Disable(), HookRefusal::None);
}

TEST_F(GameRoutineDetour, ParticleResultComesBackOrIsWithheld)
{
    Watch(reinterpret_cast<void*>(GameCreateParticle));
    // Used only as numbers. The routine's result, 0x100000 + 2 * 16 + 3 + 0x40 = 0x100073, is its
    // own arithmetic on the arguments.
    auto* system = reinterpret_cast<char*>(0x100000);
    auto* extra = reinterpret_cast<void*>(0x40);
    void* const expected = GameCreateParticle(system, "spark", 2, 3, extra);
    EXPECT_EQ(expected, system + 2 * 16 + 3 + 0x40);
    ASSERT_EQ(InstallHook<CreateParticleDetour>(owner.particleHook, reinterpret_cast<void*>(GameCreateParticle),
                                                &GameDetours::OnCreateParticle, &owner),
              HookRefusal::None);
    EXPECT_EQ(GameCreateParticle(system, "spark", 2, 3, extra), expected);
    owner.skipParticles = true;
    EXPECT_EQ(GameCreateParticle(system, "smoke", 2, 3, extra), nullptr);
    EXPECT_EQ(owner.calls, "particle spark;particle smoke;");
    EXPECT_EQ(owner.particleHook.Disable(), HookRefusal::None);
}

// While patched, GameClientInit leaves the guard and runs at 0. Through Original the body runs on
// the first call and sets the guard, so the second call does nothing. After Disable the guard is
// already 1, so runs stays at 1.
TEST_F(GameRoutineDetour, RunOnceRoutineIsKeptFromRunning)
{
    Watch(reinterpret_cast<void*>(GameClientInit));
    GameClient client{};
    ASSERT_EQ(InstallHook<ClientInitDetour>(owner.clientInitHook, reinterpret_cast<void*>(GameClientInit),
                                            &GameDetours::OnClientInit, &owner),
              HookRefusal::None);
    GameClientInit(&client);
    EXPECT_EQ(client.initialized, 0);
    EXPECT_EQ(client.runs, 0);
    ClientInitDetour::Original(owner.clientInitHook)(&client);  // the routine's own code, once
    ClientInitDetour::Original(owner.clientInitHook)(&client);
    EXPECT_EQ(client.initialized, 1);
    EXPECT_EQ(client.runs, 1);
    EXPECT_EQ(owner.clientInitHook.Disable(), HookRefusal::None);
    GameClientInit(&client);
    EXPECT_EQ(client.runs, 1);
}

TEST_F(GameRoutineDetour, InstallWithoutTargetStillSetsTheGlobals)
{
    Watch(reinterpret_cast<void*>(GameClientInit));
    g_ClientInitInstance = nullptr;
    g_ClientInitCallback = nullptr;
    Hook hook;
    // Filling the Hook with 0xAB and finding the same bytes afterwards shows InstallHook does not
    // write the Hook when the target is null.
    std::memset(&hook, 0xAB, sizeof(hook));
    EXPECT_EQ(InstallHook<ClientInitDetour>(hook, nullptr, &GameDetours::OnClientInit, &owner),
              HookRefusal::TargetNotFound);
    EXPECT_EQ(g_ClientInitInstance, &owner);
    EXPECT_EQ(g_ClientInitCallback, &GameDetours::OnClientInit);
    EXPECT_EQ(kv::test::BytesAt(&hook, sizeof(hook)), kv::test::Bytes(sizeof(hook), 0xAB));
}

// The thunks pass every argument on unchanged, a record by value as a record by value, under either
// convention, and return the member's result.
struct Triple {
    long long a, b, c;
};
struct TripleOwner {
    // Example: {1, 2, 3} times 10 with offset 7 gives {10, 20, 37}.
    Triple Scale(Triple value, int factor) { return {value.a * factor, value.b * factor, value.c * factor + offset}; }
    long long offset = 0;
};
// One owner member bound under both conventions, Game and Platform.
DETOUR_BINDING(ScaleGame, Game, TripleOwner, Triple, Triple, int);
DETOUR_BINDING(ScalePlatform, Platform, TripleOwner, Triple, Triple, int);

TEST(DetourBinding, ThunksForwardRecordsByValue)
{
    TripleOwner owner{.offset = 7};
    // Set by hand because the thunks are called directly, with no InstallHook.
    g_ScaleGameInstance = &owner;
    g_ScaleGameCallback = &TripleOwner::Scale;
    g_ScalePlatformInstance = &owner;
    g_ScalePlatformCallback = &TripleOwner::Scale;
    const Triple game = ScaleGameThunk({1, 2, 3}, 10);
    const Triple platform = ScalePlatformThunk({4, 5, 6}, 2);
    EXPECT_EQ(game.a, 10);
    EXPECT_EQ(game.b, 20);
    EXPECT_EQ(game.c, 37);
    EXPECT_EQ(platform.a, 8);
    EXPECT_EQ(platform.b, 10);
    EXPECT_EQ(platform.c, 19);
}

}  // namespace
