#pragma once
// The engine object that the demo-launch and demo-stop routines (demo_routines.S) are members of,
// laid out as their machine code reads it. The routines reach the demo player only through the
// object's function table and the playback object, so they behave like the game's own: a detour
// placed on them sees the arguments and effects the game's routines have.
#include <cstddef>

#include "engine/game_abi.h"

namespace kv::host {

class DemoPlayer;
struct DemoRoutineObject;

struct DemoRoutineTable {
    void* unused[4];
    // 4: the previous demo's actions are dropped.
    void(HOST_GAME_CALL* prepareLaunch)(DemoRoutineObject* self);
    // 5: the action script's name for `demoFile` into `name` (`size` bytes); false when it does not fit.
    bool(HOST_GAME_CALL* scriptName)(DemoRoutineObject* self, const char* demoFile, char* name, int size);
    // 6: a demo is playing.
    bool(HOST_GAME_CALL* isPlaying)(DemoRoutineObject* self);
    // 7: loads the action script `name` from the game's file system.
    void(HOST_GAME_CALL* loadActions)(DemoRoutineObject* self, const char* name);
};

struct DemoRoutineObject {
    const DemoRoutineTable* table;
    DemoPlayer* player;  // +8: the stop routine passes this slot's address to HostDemoStopped
};
static_assert(offsetof(DemoRoutineTable, prepareLaunch) == 0x20);
static_assert(offsetof(DemoRoutineTable, scriptName) == 0x28);
static_assert(offsetof(DemoRoutineTable, isPlaying) == 0x30);
static_assert(offsetof(DemoRoutineTable, loadActions) == 0x38);
static_assert(offsetof(DemoRoutineObject, player) == 8);

// What the stop routine ends: slot 4 of its table stops the playback.
struct DemoPlaybackObject;
struct DemoPlaybackTable {
    void* unused[4];
    void(HOST_GAME_CALL* end)(DemoPlaybackObject* self);  // 4
};
struct DemoPlaybackObject {
    const DemoPlaybackTable* table;
    DemoPlayer* player;
};
static_assert(offsetof(DemoPlaybackTable, end) == 0x20);

}  // namespace kv::host

extern "C" {
// Launches a demo: drops the old actions, then loads "<demoFile without extension>.vdm".
__attribute__((visibility("hidden"))) void HOST_GAME_CALL HostDemoLaunch(kv::host::DemoRoutineObject* self,
                                                                         const char* demoFile);
// Stops demo playback when a demo plays; does nothing otherwise.
__attribute__((visibility("hidden"))) void HOST_GAME_CALL HostDemoStop(kv::host::DemoRoutineObject* self);
// Called by HostDemoStop after the playback ended, with the address of the object's player slot.
__attribute__((visibility("hidden"))) void HOST_GAME_CALL HostDemoStopped(kv::host::DemoPlayer** player);
// The playback object HostDemoStop ends (set when a demo starts).
__attribute__((visibility("hidden"))) extern kv::host::DemoPlaybackObject* g_hostDemoPlayback;
}
