#pragma once
// Demo playback: "playdemo", "stopdemo" and "demo_gototick", the demo's action script, and the
// playback state the engine client reports. Playback keeps game time (demo_clock.h): each engine frame
// shows the tick its game time has reached, from tick 0 to the tick the demo's messages end on (not
// the header's claim, which may be anything); the frame whose time passes the last tick ends it.
//
// Launching and stopping go through the engine's demo routines (demo_routines.S), as the game's
// engine does, so that whatever patches those routines sees every launch and every stop.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/demo/demo_actions.h"
#include "engine/demo/demo_clock.h"
#include "engine/demo/demo_routines.h"
#include "filesystem.h"
#include "tier1/convar.h"

namespace kv::host {

class DemoPlayer {
public:
    DemoPlayer();
    ~DemoPlayer();
    DemoPlayer(const DemoPlayer&) = delete;
    DemoPlayer& operator=(const DemoPlayer&) = delete;

    void SetFileSystem(IBaseFileSystem* fileSystem) { m_fileSystem = fileSystem; }
    // Where "PlayCommands" actions send their console text: the engine's command buffer.
    void SetCommandSink(std::function<void(std::string_view)> sink) { m_commandSink = std::move(sink); }

    // Starts playing `name` (".dem" added when it has no extension) from tick 0, stopping the demo
    // that plays, and loads its action script through the demo-launch routine. A file without a
    // demo's header or without one whole message is refused.
    bool Play(const char* name);
    // Stops playback through the demo-stop routine (which does nothing while no demo plays).
    void Stop();
    // Jumps to `tick` (at most the tick count) at the next frame; playback skips during that frame.
    void GotoTick(int tick);
    // One engine frame of playback covering `frameTime` seconds of game time: the tick that time
    // reaches, then the actions that have come due. The first frame of a demo shows tick 0, the first
    // after a jump the tick jumped to.
    void Frame(double frameTime);

    bool IsPlaying() const { return m_playing; }
    bool IsSkipping() const { return m_skipping; }
    int Tick() const { return m_tick; }
    // The last tick: where the demo's messages end.
    int TickCount() const { return m_tickCount; }
    double TickInterval() const { return m_clock.TickInterval(); }
    // The current demo's actions that have not run yet, in script order.
    std::vector<DemoAction> PendingActions() const;

private:
    struct ScheduledAction {
        DemoAction action;
        bool done = false;
    };

    // The engine object's table entries (demo_routines.h), reached by the routines.
    static void HOST_GAME_CALL PrepareLaunch(DemoRoutineObject* self);
    static bool HOST_GAME_CALL ScriptName(DemoRoutineObject* self, const char* demoFile, char* name, int size);
    static bool HOST_GAME_CALL IsPlayingRoutine(DemoRoutineObject* self);
    static void HOST_GAME_CALL LoadActionsRoutine(DemoRoutineObject* self, const char* name);
    static void HOST_GAME_CALL EndPlayback(DemoPlaybackObject* self);
    friend void HOST_GAME_CALL ::HostDemoStopped(DemoPlayer** player);

    void LoadActions(const char* scriptName);
    void RunDueActions();

    void CmdPlayDemo(const CCommand& command);
    void CmdStopDemo(const CCommand& command);
    void CmdGotoTick(const CCommand& command);

    IBaseFileSystem* m_fileSystem = nullptr;
    std::function<void(std::string_view)> m_commandSink;
    DemoRoutineObject m_routineObject;
    DemoPlaybackObject m_playbackObject;

    std::string m_name;
    bool m_playing = false;
    bool m_skipping = false;
    bool m_tickShown = false;  // the current tick has had its frame
    int m_tick = 0;
    int m_tickCount = 0;
    DemoClock m_clock;
    int m_pendingTick = -1;
    std::vector<ScheduledAction> m_actions;

    CConCommandMemberAccessor<DemoPlayer> m_playDemoCommand;
    CConCommandMemberAccessor<DemoPlayer> m_stopDemoCommand;
    CConCommandMemberAccessor<DemoPlayer> m_gotoTickCommand;
};

}  // namespace kv::host
