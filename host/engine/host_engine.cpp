#include "engine/host_engine.h"

#include <cstdio>
#include <filesystem>
#include <string>

#include "tier0/dbg.h"
#include "tier0/icommandline.h"
#include "tier1/tier1.h"

namespace kv::host {

namespace {

HostEngine* g_runningEngine = nullptr;
Console* g_engineConsole = nullptr;

// Asked for by the client at load; nothing here calls through them.
constexpr const char* kPlaceholderVersions[] = {
    "VCLIENTENGINETOOLS001", "GAMEEVENTSMANAGER002",   "VModelInfoClient006",    "VEngineRenderView014",
    "VMaterialSystem082",    "ShaderApi030",           "VDebugOverlay003",       "EngineTraceClient003",
    "SpatialPartition001",   "ClientRenderTargets001", "StaticPropMgrClient004",
};

// The engine's own console objects reach its console whatever a test withholds from plugins.
void* OwnConsoleFactory(const char* version, int* returnCode)
{
    const bool served = g_engineConsole && version && std::string(version) == CVAR_INTERFACE_VERSION;
    if (returnCode) *returnCode = served ? IFACE_OK : IFACE_FAILED;
    return served ? g_engineConsole->Cvar() : nullptr;
}

// A client-only game runs no server module, so the server factory serves nothing.
void* GameServerFactory(const char*, int* returnCode)
{
    if (returnCode) *returnCode = IFACE_FAILED;
    return nullptr;
}

}  // namespace

HostEngine::HostEngine()
    : m_consoleCommands({[this](const char* path) { return LoadPlugin(path); }, [this] { UnloadPlugin(); }}),
      m_engineClient(m_console, m_demo, m_video), m_engineReplay(m_fileSystem)
{
    for (const char* version : kPlaceholderVersions)
        m_placeholders.push_back(std::make_unique<PlaceholderInterface>(version));
}

HostEngine::~HostEngine()
{
    Shutdown();
}

bool HostEngine::Init(const HostEngineOptions& options)
{
    std::string error;
    // People read stderr, in colour on a terminal; tests and logs compare the exact form of a console log.
    const ConsoleStyle style = options.consoleLogPath ? ConsoleStyle::Exact
        : options.readableConsole                     ? ConsoleStyle::Readable
                                                      : ConsoleStyle::ReadableOnTerminal;
    if (!m_output.Open(options.consoleLogPath, style, error)) {
        std::fprintf(stderr, "engine: %s\n", error.c_str());
        return false;
    }
    m_running = true;
    g_runningEngine = this;
    g_engineConsole = &m_console;

    const std::string commandLine =
        std::string("kelvarin-host ") + (options.launchOptions ? options.launchOptions : "");
    CommandLine_Tier0()->CreateCmdLine(commandLine.c_str());

    std::error_code fsError;
    if (!options.gameDirectory || !std::filesystem::is_directory(options.gameDirectory, fsError)) {
        Warning("Game folder \"%s\" not found\n", options.gameDirectory ? options.gameDirectory : "");
        return false;
    }
    m_fileSystem.SetRoot(options.gameDirectory);
    m_demo.SetFileSystem(&m_fileSystem);
    m_sound.Start();
    m_demo.SetCommandSink([this](std::string_view text) { m_console.AddText(text); });

    CreateInterfaceFn ownFactories[] = {&OwnConsoleFactory};
    ConnectTier1Libraries(ownFactories, 1);
    ConVar_Register(0, nullptr);

    const std::string moduleDirectory = EngineModuleDirectory();
    if (!LoadClient(moduleDirectory, options.nullClientFactory)) return false;
    // GameUI sits in a folder of its own, where lookups by name among the game's modules never
    // find it: without it loaded here, no module can load it.
    if (!options.withoutGameUI && !m_gameUI.Load(moduleDirectory + "/gameui")) return false;

    if (options.render) m_presenter.Enable();
    m_nullEngineFactory = options.nullEngineFactory;
    ServeInterfaces(options);
    return true;
}

bool HostEngine::LoadClient(const std::string& moduleDirectory, bool nullClientFactory)
{
    if (!m_client.Load(moduleDirectory + "/client.dll")) {
        Warning("Unable to load the client: %s\n", m_client.Error().c_str());
        return false;
    }
    const CreateInterfaceFn clientFactory = m_client.Factory();
    m_engineTool.SetClientFactory(nullClientFactory ? nullptr : clientFactory);
    m_hostClient =
        clientFactory ? static_cast<IHostClient*>(clientFactory(HOST_CLIENT_INTERFACE_VERSION, nullptr)) : nullptr;
    if (m_hostClient) m_hostClient->Connect(&OwnConsoleFactory);
    m_clientStarted = false;
    m_clientSimulation = clientFactory
        ? static_cast<IHostClientSimulation*>(clientFactory(HOST_CLIENT_SIMULATION_VERSION, nullptr))
        : nullptr;
    return true;
}

void HostEngine::ServeInterfaces(const HostEngineOptions& options)
{
    m_interfaces.Serve(CVAR_INTERFACE_VERSION, m_console.Cvar());
    m_interfaces.Serve(FILESYSTEM_INTERFACE_VERSION, static_cast<IFileSystem*>(&m_fileSystem));
    m_interfaces.Serve(VENGINE_CLIENT_INTERFACE_VERSION, static_cast<IVEngineClient*>(&m_engineClient));
    m_interfaces.Serve(VENGINETOOL_INTERFACE_VERSION, static_cast<IEngineTool*>(&m_engineTool));
    m_interfaces.Serve(ENGINE_REPLAY_INTERFACE_VERSION, static_cast<IEngineReplay*>(&m_engineReplay));
    for (const auto& placeholder : m_placeholders) m_interfaces.Serve(placeholder->Version(), placeholder.get());
    for (int i = 0; i < options.withheldCount; ++i) m_interfaces.Withhold(options.withheldVersions[i]);
}

void* HostEngine::EngineFactory(const char* version, int* returnCode)
{
    if (!g_runningEngine) {
        if (returnCode) *returnCode = IFACE_FAILED;
        return nullptr;
    }
    return g_runningEngine->m_interfaces.Create(version, returnCode);
}

bool HostEngine::LoadPlugin(const char* path)
{
    return m_running &&
        m_plugin.Load(path, m_nullEngineFactory ? nullptr : &HostEngine::EngineFactory, &GameServerFactory);
}

void HostEngine::Execute(const char* text)
{
    if (!m_running || !text) return;
    m_console.AddText(text);
    m_console.ExecuteBuffer();
}

void HostEngine::RunFrames()
{
    if (!m_running) return;
    // The client finishes its start-up in the engine's first frame, after the plugins have loaded,
    // so a plugin can stand in for what it runs then.
    if (m_hostClient && !m_clientStarted) {
        m_clientStarted = true;
        m_hostClient->PostInit();
    }
    // A frame starts with the command buffer, as the engine's does, then advances playback and ends
    // with the sound update. A mix still running on the mixing thread is waited for first, so that
    // nothing the console runs meets it.
    // The frame's game time is taken after the commands, so that a host_framerate they set counts
    // from this frame on.
    while (m_demo.IsPlaying()) {
        m_sound.Sync();
        m_console.ExecuteBuffer();
        const double frameTime = m_timing.NextFrameTime();
        DemoFrame(frameTime);
        m_sound.Frame(frameTime);
        m_presenter.Frame(m_video.Width(), m_video.Height());
    }
    m_sound.Sync();
    m_console.ExecuteBuffer();
}

void HostEngine::DemoFrame(double frameTime)
{
    const int before = m_demo.Tick();
    m_demo.Frame(frameTime);
    const int after = m_demo.Tick();
    // A jump back replays the demo from its start, as a jump ahead plays every tick it passes; a frame
    // that shows the same tick again plays none (an empty range, also when that tick is the largest an
    // int holds and has no successor).
    const int firstPlayed = after > before ? before + 1 : 1;
    const int lastPlayed = after == before ? 0 : after;
    if (m_hostClient) m_hostClient->DemoFrame(firstPlayed, lastPlayed);
    if (m_clientSimulation && m_demo.IsPlaying()) m_clientSimulation->Simulate(after, m_view.SpectatedPlayer().c_str());
}

void HostEngine::UnloadPlugin()
{
    m_plugin.Unload();
}

void HostEngine::Shutdown()
{
    if (!m_running) return;
    m_plugin.Unload();
    m_presenter.Shutdown();
    m_demo.Stop();
    m_sound.Stop();
    ConVar_Unregister();
    DisconnectTier1Libraries();
    m_gameUI.Unload();
    if (m_hostClient) m_hostClient->Disconnect();
    m_hostClient = nullptr;
    m_clientSimulation = nullptr;
    m_client.Unload();
    g_engineConsole = nullptr;
    g_runningEngine = nullptr;
    m_running = false;
    m_output.Close();
}

}  // namespace kv::host
