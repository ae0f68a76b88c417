#pragma once
// engine.dll as a whole: the console, file system, video, demo player, sound mixer, client view,
// GameUI and client modules, the interfaces the engine factory serves, and the loaded plugin.
#include <memory>
#include <vector>

#include "client/client_simulation.h"
#include "client/host_client_api.h"
#include "engine/client_view/client_view.h"
#include "engine/console/console.h"
#include "engine/console/console_commands.h"
#include "engine/console/console_output.h"
#include "engine/demo/demo_player.h"
#include "engine/filesystem/host_file_system.h"
#include "engine/gameui/gameui_host.h"
#include "engine/host_api.h"
#include "engine/host_timing.h"
#include "engine/interfaces/engine_client.h"
#include "engine/interfaces/engine_replay.h"
#include "engine/interfaces/engine_tool.h"
#include "engine/interfaces/interface_table.h"
#include "engine/loaded_module.h"
#include "engine/plugin/server_plugin.h"
#include "engine/sound/sound_mixer.h"
#include "engine/video/video_modes.h"
#include "engine/view/frame_presenter.h"

namespace kv::host {

class HostEngine final : public IHostEngine {
public:
    HostEngine();
    ~HostEngine();

    bool Init(const HostEngineOptions& options) override;
    bool LoadPlugin(const char* path) override;
    void Execute(const char* text) override;
    void RunFrames() override;
    void UnloadPlugin() override;
    void Shutdown() override;

    // The factory handed to plugins: every version the engine serves, minus the withheld ones.
    static void* EngineFactory(const char* version, int* returnCode);

private:
    void ServeInterfaces(const HostEngineOptions& options);
    bool LoadClient(const std::string& moduleDirectory, bool nullClientFactory);
    // One frame of demo playback over `frameTime` seconds of game time: the demo advances, then the
    // client plays the ticks it advanced by.
    void DemoFrame(double frameTime);

    ConsoleOutput m_output;
    Console m_console;
    ConsoleCommands m_consoleCommands;
    HostFileSystem m_fileSystem;
    HostTiming m_timing;
    VideoModes m_video;
    DemoPlayer m_demo;
    SoundMixer m_sound;
    ClientView m_view;
    GameUIHost m_gameUI;
    LoadedModule m_client;
    IHostClientSimulation* m_clientSimulation = nullptr;  // the client's world, moved with the demo
    IHostClient* m_hostClient = nullptr;
    bool m_clientStarted = false;

    EngineClient m_engineClient;
    EngineTool m_engineTool;
    EngineReplay m_engineReplay;
    std::vector<std::unique_ptr<PlaceholderInterface>> m_placeholders;
    InterfaceTable m_interfaces;

    FramePresenter m_presenter;  // after the plugin's unload: the plugin may hold objects of its device

    bool m_nullEngineFactory = false;
    bool m_running = false;
    ServerPlugin m_plugin;  // last: a plugin still loaded at destruction is unloaded before the rest goes
};

}  // namespace kv::host
