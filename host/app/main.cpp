// kelvarin-host: the launcher of the test game. It starts engine.dll from its own folder, has the
// engine load the plugin as a server plugin, runs the console lines, lets the engine run frames
// until it is idle, and unloads. Standard output is left to the plugin; the launcher's own
// complaints go to stderr, the engine's to its console.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/host_options.h"
#include "engine/host_api.h"

namespace {

enum ExitCode { kExitOk = 0, kExitHostFailed = 1, kExitUsage = 2 };

std::filesystem::path ExecutableDirectory()
{
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::current_path() : self.parent_path();
}

// The stand-in reads these when the plugin first calls into Steam.
void ConfigureSteam(const host::HostOptions& options)
{
    if (options.steamInitFails) setenv("KELVARIN_STEAM_INIT", "0", 1);
    if (options.steamMissingVersion) setenv("KELVARIN_STEAM_MISSING", options.steamMissingVersion->c_str(), 1);
}

int Fail(const std::string& message)
{
    std::fprintf(stderr, "kelvarin-host: %s\n", message.c_str());
    return kExitHostFailed;
}

int Run(const host::HostOptions& options, IHostEngine& engine)
{
    std::vector<const char*> withheld;
    for (const std::string& version : options.withheldVersions) withheld.push_back(version.c_str());
    const std::string gameDirectory = std::filesystem::absolute(options.gameDirectory).string();

    HostEngineOptions engineOptions;
    engineOptions.gameDirectory = gameDirectory.c_str();
    engineOptions.launchOptions = options.launchOptions.c_str();
    engineOptions.consoleLogPath = options.consoleLogPath ? options.consoleLogPath->c_str() : nullptr;
    engineOptions.readableConsole = options.readableConsole;
    engineOptions.withheldVersions = withheld.data();
    engineOptions.withheldCount = static_cast<int>(withheld.size());
    engineOptions.nullEngineFactory = options.nullEngineFactory;
    engineOptions.nullClientFactory = options.nullClientFactory;
    engineOptions.withoutGameUI = options.withoutGameUI;
    engineOptions.render = options.render;

    if (!engine.Init(engineOptions)) {
        engine.Shutdown();
        return Fail("the engine did not start (see the console)");
    }
    const std::string pluginPath = std::filesystem::absolute(options.pluginPath).string();
    if (!engine.LoadPlugin(pluginPath.c_str())) {
        engine.Shutdown();
        return Fail("the plugin " + pluginPath + " did not load (see the console)");
    }
    for (const std::string& line : options.consoleLines) engine.Execute(line.c_str());
    engine.RunFrames();
    engine.UnloadPlugin();
    engine.Shutdown();
    return kExitOk;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string error;
    const auto options = host::ParseHostOptions(argc, argv, error);
    if (!options) {
        std::fprintf(stderr, "kelvarin-host: %s\n%s", error.c_str(), host::kHostUsage);
        return kExitUsage;
    }
    ConfigureSteam(*options);

    const std::string enginePath = (ExecutableDirectory() / "engine.dll").string();
    void* engineModule = dlopen(enginePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!engineModule) return Fail(std::string("cannot load the engine: ") + dlerror());
    auto factory = reinterpret_cast<CreateInterfaceFn>(dlsym(engineModule, "CreateInterface"));
    auto* engine = factory ? static_cast<IHostEngine*>(factory(HOST_ENGINE_INTERFACE_VERSION, nullptr)) : nullptr;
    if (!engine) {
        dlclose(engineModule);
        return Fail(enginePath + " does not serve " HOST_ENGINE_INTERFACE_VERSION);
    }
    const int exitCode = Run(*options, *engine);
    dlclose(engineModule);
    return exitCode;
}
