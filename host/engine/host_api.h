#pragma once
// What the launcher (kelvarin-host) asks of engine.dll, as a game's launcher drives its engine:
// start-up with the game's options, the plugin, console text, frames, and the end. engine.dll serves
// it through its exported CreateInterface.
#include "tier1/interface.h"

#define HOST_ENGINE_INTERFACE_VERSION "VHostEngine001"

namespace kv::host {

struct HostEngineOptions {
    const char* gameDirectory = nullptr;  // the MOD folder the file system is rooted at
    const char* launchOptions = "";  // the game's command line after the program name
    const char* consoleLogPath = nullptr;  // the console's stream; null: stderr
    // Without a log: the console as the game shows it, also when stderr is no terminal. A log always
    // holds the exact form.
    bool readableConsole = false;
    // Engine versions the engine factory pretends not to serve.
    const char* const* withheldVersions = nullptr;
    int withheldCount = 0;
    bool nullEngineFactory = false;  // the plugin's Load gets no engine factory
    bool nullClientFactory = false;  // the engine tool names no client factory
    bool withoutGameUI = false;  // GameUI is neither loaded nor findable by module name
    bool render = false;  // draw and present a frame through Vulkan every frame of playback
};

class IHostEngine {
public:
    // False when the engine cannot start; the reason is on the console or, before it exists, stderr.
    virtual bool Init(const HostEngineOptions& options) = 0;
    // Loads the plugin library at `path` and calls its Load; false, with a console warning, on failure.
    virtual bool LoadPlugin(const char* path) = 0;
    // Runs console text as if typed, and everything it queues.
    virtual void Execute(const char* text) = 0;
    // Runs engine frames while there is something to play; returns when the engine is idle.
    virtual void RunFrames() = 0;
    virtual void UnloadPlugin() = 0;
    virtual void Shutdown() = 0;

protected:
    ~IHostEngine() = default;
};

}  // namespace kv::host
