/*
 * DemoPlayer registers three console commands. Play validates a demo, finds its end tick from the
 * messages, resets playback state and launches through HostDemoLaunch, which reaches this class
 * through the static table entries to drop old actions and load the script. Frame advances the
 * clock once per engine frame, applies a pending jump, ends playback once game time passes the
 * last tick, and sends due actions to the command sink. Stopping goes through HostDemoStop, which
 * ends playback through g_hostDemoPlayback, reaching EndPlayback, and then calls HostDemoStopped
 * to drop the actions.
 */
#include "engine/demo/demo_player.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "engine/demo/demo_header.h"
#include "engine/demo/demo_messages.h"
#include "tier0/dbg.h"

namespace kv::host {

namespace {

// The last path component's extension, if any, is where a demo's name and its script's name differ.
std::size_t ExtensionStart(std::string_view file)
{
    // Example: in "demos/run.1/take" the dot comes before the last slash, so there is no extension
    // and the result is the size; in "demos/take.dem" it is the dot's index.
    const std::size_t slash = file.find_last_of("/\\");
    const std::size_t dot = file.rfind('.');
    return dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash) ? file.size() : dot;
}

std::string WithDemoExtension(const char* name)
{
    std::string file = name;
    // "take" becomes "take.dem", but "take.bak" is left as it is.
    if (ExtensionStart(file) == file.size()) file += ".dem";
    return file;
}

bool ReadWholeFile(IBaseFileSystem& fileSystem, const char* name, std::string& text)
{
    FileHandle_t file = fileSystem.Open(name, "rb", "MOD");
    if (!file) return false;
    // Reading stops when Read returns zero or less, so a failed read ends like the end of the file
    // and still returns true. The text is appended to, never cleared.
    char chunk[4096];
    for (int read; (read = fileSystem.Read(chunk, sizeof(chunk), file)) > 0;)
        text.append(chunk, static_cast<std::size_t>(read));
    fileSystem.Close(file);
    return true;
}

constexpr const char* kPlayCommands = "PlayCommands";

}  // namespace

DemoPlayer::DemoPlayer()
    : m_playDemoCommand(this, "playdemo", &DemoPlayer::CmdPlayDemo, "Play a recorded demo file (.dem)."),
      m_stopDemoCommand(this, "stopdemo", &DemoPlayer::CmdStopDemo, "Stop playing back a demo."),
      m_gotoTickCommand(this, "demo_gototick", &DemoPlayer::CmdGotoTick, "Skip to a tick in the demo.")
{
    // The tables are shared by every player; the leading {} zero-fills slots 0 to 3, so the
    // entries land at the offsets the routines read.
    static const DemoRoutineTable routineTable{{}, &PrepareLaunch, &ScriptName, &IsPlayingRoutine, &LoadActionsRoutine};
    static const DemoPlaybackTable playbackTable{{}, &EndPlayback};
    m_routineObject = {&routineTable, this};
    m_playbackObject = {&playbackTable, this};
}

DemoPlayer::~DemoPlayer()
{
    // The global is cleared only when it is this player's object, so a later stop never reaches a
    // destroyed player.
    if (g_hostDemoPlayback == &m_playbackObject) g_hostDemoPlayback = nullptr;
}

bool DemoPlayer::Play(const char* name)
{
    const std::string file = WithDemoExtension(name);
    demoheader_t header{};
    std::string content;
    if (!m_fileSystem || !ReadDemoHeader(*m_fileSystem, file.c_str(), header) ||
        !ReadWholeFile(*m_fileSystem, file.c_str(), content)) {
        ConWarning("Unable to play demo \"%s\"\n", file.c_str());
        return false;
    }
    // The min keeps substr in range if the whole-file read came back shorter than a header; an
    // empty view yields no end tick.
    const std::optional<int> endTick =
        DemoEndTick(std::string_view(content).substr(std::min(content.size(), sizeof(header))));
    if (!endTick) {
        ConWarning("Demo \"%s\" holds nothing to play\n", file.c_str());
        return false;
    }
    // Stopping after validation leaves the current demo playing when a file is refused, and
    // happens before the reset so EndPlayback reports the old demo's name and tick.
    Stop();
    m_name = file;
    m_playing = true;
    m_skipping = false;
    m_tickShown = false;
    m_tick = 0;
    m_tickCount = std::max(*endTick, 0);
    m_clock.Start(HeaderTickInterval(header));
    m_pendingTick = -1;
    g_hostDemoPlayback = &m_playbackObject;
    ConMsg("Playing demo from %s.\n", m_name.c_str());
    // The launch routine drops old actions and loads the script through the table entries below,
    // after all state above is set.
    HostDemoLaunch(&m_routineObject, m_name.c_str());
    return true;
}

void DemoPlayer::Stop()
{
    HostDemoStop(&m_routineObject);
}

void DemoPlayer::GotoTick(int tick)
{
    // Example: with a tick count of 500, "demo_gototick 900" lands on 500 and "-5" on 0; the jump
    // is ignored when nothing plays.
    if (m_playing) m_pendingTick = std::clamp(tick, 0, m_tickCount);
}

void DemoPlayer::Frame(double frameTime)
{
    if (!m_playing) return;
    // A jump frame does not advance the clock, so the tick jumped to gets its own frame, and
    // m_skipping is true for that frame only.
    if (m_pendingTick >= 0) {
        m_tick = m_pendingTick;
        m_clock.JumpTo(m_tick);
        m_pendingTick = -1;
        m_skipping = true;
    } else if (m_tickShown) {
        m_clock.Advance(frameTime);
        // The last tick keeps its frames until game time has passed it.
        if (m_tick >= m_tickCount && m_clock.Tick() > m_tickCount) {
            Stop();
            return;
        }
        // One long frame can carry the clock past the last tick; the tick shown is capped at the
        // count, and the next frame ends playback.
        m_tick = static_cast<int>(std::min<std::int64_t>(m_clock.Tick(), m_tickCount));
        m_skipping = false;
    }
    m_tickShown = true;
    RunDueActions();
}

std::vector<DemoAction> DemoPlayer::PendingActions() const
{
    std::vector<DemoAction> pending;
    for (const ScheduledAction& scheduled : m_actions)
        if (!scheduled.done) pending.push_back(scheduled.action);
    return pending;
}

void DemoPlayer::RunDueActions()
{
    // Every action whose tick has been reached runs once, in script order; a skip that jumps over
    // actions runs them when it lands.
    for (ScheduledAction& scheduled : m_actions) {
        // The done flag keeps each action to one run per load, so a jump backwards does not run
        // actions again; with no sink set, actions are still marked done.
        if (scheduled.done || scheduled.action.startTick > m_tick) continue;
        scheduled.done = true;
        if (m_commandSink) m_commandSink(scheduled.action.commands);
    }
}

void DemoPlayer::LoadActions(const char* scriptName)
{
    // Clearing first means a missing or unreadable script leaves no actions behind.
    m_actions.clear();
    std::string text;
    if (!m_fileSystem || !m_fileSystem->FileExists(scriptName, "MOD")) return;  // most demos have no script
    if (!ReadWholeFile(*m_fileSystem, scriptName, text)) {
        ConWarning("Unable to read demo actions from %s\n", scriptName);
        return;
    }
    std::string error;
    const auto actions = ParseDemoActions(text, error);
    if (!actions) {
        ConWarning("Demo actions of %s ignored: %s\n", scriptName, error.c_str());
        return;
    }
    for (const DemoAction& action : *actions) {
        // The factory must match exactly and in case, unlike keys; the count logged below covers
        // only the accepted actions.
        if (action.factory == kPlayCommands)
            m_actions.push_back({action, false});
        else
            ConWarning("Demo action \"%s\": factory \"%s\" is not supported\n", action.name.c_str(),
                       action.factory.c_str());
    }
    ConMsg("Loaded %d demo actions from %s.\n", static_cast<int>(m_actions.size()), scriptName);
}

void HOST_GAME_CALL DemoPlayer::PrepareLaunch(DemoRoutineObject* self)
{
    self->player->m_actions.clear();
}

bool HOST_GAME_CALL DemoPlayer::ScriptName(DemoRoutineObject*, const char* demoFile, char* name, int size)
{
    const std::string_view file = demoFile ? demoFile : "";
    const std::string script = std::string(file.substr(0, ExtensionStart(file))) + ".vdm";
    // Example: "demos/take.dem" gives "demos/take.vdm", 14 bytes, so `size` must be at least 15 to
    // hold the zero too; otherwise nothing is written. A null demoFile gives ".vdm".
    if (size <= 0 || script.size() >= static_cast<std::size_t>(size)) return false;
    std::memcpy(name, script.c_str(), script.size() + 1);
    return true;
}

bool HOST_GAME_CALL DemoPlayer::IsPlayingRoutine(DemoRoutineObject* self)
{
    return self->player->m_playing;
}

void HOST_GAME_CALL DemoPlayer::LoadActionsRoutine(DemoRoutineObject* self, const char* name)
{
    self->player->LoadActions(name);
}

void HOST_GAME_CALL DemoPlayer::EndPlayback(DemoPlaybackObject* self)
{
    DemoPlayer& player = *self->player;
    // Only the flags are cleared: the actions stay until HostDemoStopped, and m_tick keeps the
    // last tick shown.
    player.m_playing = false;
    player.m_skipping = false;
    player.m_pendingTick = -1;
    ConMsg("Demo playback of %s stopped at tick %d.\n", player.m_name.c_str(), player.m_tick);
}

void DemoPlayer::CmdPlayDemo(const CCommand& command)
{
    if (command.ArgC() < 2) {
        ConMsg("playdemo <demoname> : plays a recorded demo file\n");
        return;
    }
    Play(command.Arg(1));
}

void DemoPlayer::CmdStopDemo(const CCommand&)
{
    Stop();
}

void DemoPlayer::CmdGotoTick(const CCommand& command)
{
    if (command.ArgC() < 2) {
        ConMsg("demo_gototick <tick> : skips to a tick in the demo\n");
        return;
    }
    // atoi turns a word that is not a number into 0, so such an argument jumps to tick 0.
    GotoTick(std::atoi(command.Arg(1)));
}

}  // namespace kv::host

// The stop routine passes the address of the routine object's player slot, so one dereference
// gives the player.
void HOST_GAME_CALL HostDemoStopped(kv::host::DemoPlayer** player)
{
    (*player)->m_actions.clear();
}
