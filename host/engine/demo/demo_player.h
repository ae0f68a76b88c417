#pragma once
// Demo playback: "playdemo", "stopdemo" and "demo_gototick", and the playback state the engine
// client reports. Playback advances one tick per engine frame until the header's tick count.
#include <string>

#include "filesystem.h"
#include "tier1/convar.h"

namespace host {

class DemoPlayer {
public:
    DemoPlayer();

    void SetFileSystem(IBaseFileSystem* fileSystem) { m_fileSystem = fileSystem; }

    // Starts playing `name` (".dem" added when it has no extension) from tick 0.
    bool Play(const char* name);
    void Stop();
    // Jumps to `tick` at the next frame; playback skips during that frame.
    void GotoTick(int tick);
    // One engine frame of playback.
    void Frame();

    bool IsPlaying() const { return m_playing; }
    bool IsSkipping() const { return m_skipping; }
    int Tick() const { return m_tick; }
    int TickCount() const { return m_tickCount; }

private:
    void CmdPlayDemo(const CCommand& command);
    void CmdStopDemo(const CCommand& command);
    void CmdGotoTick(const CCommand& command);

    IBaseFileSystem* m_fileSystem = nullptr;
    std::string m_name;
    bool m_playing = false;
    bool m_skipping = false;
    int m_tick = 0;
    int m_tickCount = 0;
    int m_pendingTick = -1;

    CConCommandMemberAccessor<DemoPlayer> m_playDemoCommand;
    CConCommandMemberAccessor<DemoPlayer> m_stopDemoCommand;
    CConCommandMemberAccessor<DemoPlayer> m_gotoTickCommand;
};

}  // namespace host
