/*
 * Answers the client's engine queries by reading the video modes and the demo player, and queues
 * client commands on the console. It holds only references, so those objects must outlive it.
 */
#include "engine/interfaces/engine_client.h"

#include "engine/console/console.h"
#include "engine/demo/demo_player.h"
#include "engine/video/video_modes.h"

namespace kv::host {

namespace {

// The local player's entity index: entity 0 is the world, players follow from 1.
constexpr int kLocalPlayerIndex = 1;

}  // namespace

void EngineClient::GetScreenSize(int& width, int& height)
{
    width = m_video.Width();
    height = m_video.Height();
}

int EngineClient::GetLocalPlayer()
{
    // Always entity 1, whether or not a demo is playing.
    return kLocalPlayerIndex;
}

bool EngineClient::IsPlayingDemo()
{
    return m_demo.IsPlaying();
}

int EngineClient::GetDemoPlaybackTick()
{
    return m_demo.Tick();
}

void EngineClient::GetVideoModes(int& count, vmode_t*& modes)
{
    count = m_video.Count();
    modes = m_video.Modes();
}

void EngineClient::ClientCmd_Unrestricted(const char* commandLine)
{
    // A null command is dropped.
    if (commandLine) m_console.AddText(commandLine);
}

bool EngineClient::IsDemoSkipping()
{
    // Passed straight from the demo player.
    return m_demo.IsSkipping();
}

}  // namespace kv::host
