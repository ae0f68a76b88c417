#pragma once
// "VEngineClient014": the client's view of the engine.
#include "cdll_int.h"

namespace kv::host {

class Console;
class DemoPlayer;
class VideoModes;

class EngineClient final : public IVEngineClient {
public:
    EngineClient(Console& console, DemoPlayer& demo, VideoModes& video)
        : m_console(console), m_demo(demo), m_video(video)
    {}

    void GetScreenSize(int& width, int& height) override;
    int GetLocalPlayer() override;
    bool IsPlayingDemo() override;
    int GetDemoPlaybackTick() override;
    void GetVideoModes(int& count, vmode_t*& modes) override;
    // Queued like typed text; it runs when the engine next runs its command buffer.
    void ClientCmd_Unrestricted(const char* commandLine) override;
    bool IsDemoSkipping() override;

private:
    Console& m_console;
    DemoPlayer& m_demo;
    VideoModes& m_video;
};

}  // namespace kv::host
