#include "engine/demo/demo_player.h"

#include <cstdlib>

#include "engine/demo/demo_header.h"
#include "tier0/dbg.h"

namespace host {

namespace {

std::string WithDemoExtension(const char* name)
{
    std::string file = name;
    const std::size_t slash = file.find_last_of("/\\");
    if (file.find('.', slash == std::string::npos ? 0 : slash + 1) == std::string::npos)
        file += ".dem";
    return file;
}

}  // namespace

DemoPlayer::DemoPlayer()
    : m_playDemoCommand(this, "playdemo", &DemoPlayer::CmdPlayDemo, "Play a recorded demo file (.dem)."),
      m_stopDemoCommand(this, "stopdemo", &DemoPlayer::CmdStopDemo, "Stop playing back a demo."),
      m_gotoTickCommand(this, "demo_gototick", &DemoPlayer::CmdGotoTick, "Skip to a tick in the demo.")
{
}

bool DemoPlayer::Play(const char* name)
{
    const std::string file = WithDemoExtension(name);
    demoheader_t header{};
    if (!m_fileSystem || !ReadDemoHeader(*m_fileSystem, file.c_str(), header)) {
        ConWarning("Unable to play demo \"%s\"\n", file.c_str());
        return false;
    }
    Stop();
    m_name = file;
    m_playing = true;
    m_skipping = false;
    m_tick = 0;
    m_tickCount = header.playback_ticks;
    m_pendingTick = -1;
    ConMsg("Playing demo from %s.\n", m_name.c_str());
    return true;
}

void DemoPlayer::Stop()
{
    if (!m_playing)
        return;
    m_playing = false;
    m_skipping = false;
    m_pendingTick = -1;
    ConMsg("Demo playback of %s stopped at tick %d.\n", m_name.c_str(), m_tick);
}

void DemoPlayer::GotoTick(int tick)
{
    if (m_playing)
        m_pendingTick = tick < 0 ? 0 : tick;
}

void DemoPlayer::Frame()
{
    if (!m_playing)
        return;
    m_skipping = m_pendingTick >= 0;
    m_tick = m_skipping ? m_pendingTick : m_tick + 1;
    m_pendingTick = -1;
    if (m_tick >= m_tickCount)
        Stop();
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
    GotoTick(std::atoi(command.Arg(1)));
}

}  // namespace host
