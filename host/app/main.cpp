// kelvarin-host: the launcher of the test game. It starts engine.dll from its own folder, has the
// engine load the plugin as a server plugin, runs the console lines, lets the engine run frames
// until it is idle, and unloads. Standard output is left to the plugin; the launcher's own
// complaints go to stderr, the engine's to its console.
#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/host_options.h"
#include "engine/host_api.h"

namespace {

// Usage problems exit with 2, a failure of the engine or the plugin with 1, and a completed run
// with 0.
enum ExitCode { kExitOk = 0, kExitHostFailed = 1, kExitUsage = 2 };

#ifdef _WIN32
std::filesystem::path ExecutableDirectory()
{
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    // A length equal to MAX_PATH means the path was cut short, so it falls back to the working
    // directory, as it does when the call fails.
    if (length == 0 || length >= MAX_PATH) return std::filesystem::current_path();
    return std::filesystem::path(path).parent_path();
}

void SetEnvironment(const char* name, const char* value)
{
    _putenv_s(name, value);
}

void* OpenModule(const std::string& path)
{
    return LoadLibraryA(path.c_str());
}

void* ModuleSymbol(void* module, const char* name)
{
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

void CloseModule(void* module)
{
    FreeLibrary(static_cast<HMODULE>(module));
}

std::string ModuleError()
{
    return "error " + std::to_string(GetLastError());
}
#else
std::filesystem::path ExecutableDirectory()
{
    std::error_code error;
    // Resolves the running executable through /proc/self/exe; if that link cannot be read, the
    // working directory is used instead.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::current_path() : self.parent_path();
}

void SetEnvironment(const char* name, const char* value)
{
    setenv(name, value, 1);
}

void* OpenModule(const std::string& path)
{
    // RTLD_NOW resolves every symbol at load, so a missing one fails here rather than at its first
    // call; RTLD_LOCAL keeps the engine's symbols out of the global scope.
    return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* ModuleSymbol(void* module, const char* name)
{
    return dlsym(module, name);
}

void CloseModule(void* module)
{
    dlclose(module);
}

std::string ModuleError()
{
    return dlerror();
}
#endif

// The stand-in reads these when the plugin first calls into Steam.
void ConfigureSteam(const kv::host::HostOptions& options)
{
    // A variable is set only when its switch was given; otherwise whatever the parent environment
    // holds stays in place.
    if (options.steamInitFails) SetEnvironment("KELVARIN_STEAM_INIT", "0");
    if (options.steamMissingVersion) SetEnvironment("KELVARIN_STEAM_MISSING", options.steamMissingVersion->c_str());
}

int Fail(const std::string& message)
{
    std::fprintf(stderr, "kelvarin-host: %s\n", message.c_str());
    return kExitHostFailed;
}

int Run(const kv::host::HostOptions& options, kv::host::IHostEngine& engine)
{
    // The engine options hold raw C strings, so `withheld`, `gameDirectory` and the option strings
    // they point into stay valid until Run returns.
    std::vector<const char*> withheld;
    for (const std::string& version : options.withheldVersions) withheld.push_back(version.c_str());
    // Made absolute against the launcher's working directory before the engine sees it.
    const std::string gameDirectory = std::filesystem::absolute(options.gameDirectory).string();

    kv::host::HostEngineOptions engineOptions;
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

    // Shutdown runs on every path out once Init has been called, whether or not Init succeeded.
    if (!engine.Init(engineOptions)) {
        engine.Shutdown();
        return Fail("the engine did not start (see the console)");
    }
    const std::string pluginPath = std::filesystem::absolute(options.pluginPath).string();
    if (!engine.LoadPlugin(pluginPath.c_str())) {
        engine.Shutdown();
        return Fail("the plugin " + pluginPath + " did not load (see the console)");
    }
    // The lines' results are not checked, and the plugin is unloaded before the engine shuts down.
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
    const auto options = kv::host::ParseHostOptions(argc, argv, error);
    if (!options) {
        // Prints the reason followed by the whole usage text, then exits with 2 before anything is
        // loaded.
        std::fprintf(stderr, "kelvarin-host: %s\n%s", error.c_str(), kv::host::kHostUsage);
        return kExitUsage;
    }
    // Done before the engine module is loaded, so the settings are already in place for any later
    // Steam call.
    ConfigureSteam(*options);

    // The engine is looked up next to the launcher's executable, not in the working directory, and
    // is named engine.dll on every platform.
    const std::string enginePath = (ExecutableDirectory() / "engine.dll").string();
    void* engineModule = OpenModule(enginePath);
    if (!engineModule) return Fail("cannot load the engine: " + ModuleError());
    // A missing CreateInterface export and a factory that refuses the version end in the same
    // failure message.
    auto factory = reinterpret_cast<CreateInterfaceFn>(ModuleSymbol(engineModule, "CreateInterface"));
    auto* engine =
        factory ? static_cast<kv::host::IHostEngine*>(factory(HOST_ENGINE_INTERFACE_VERSION, nullptr)) : nullptr;
    if (!engine) {
        CloseModule(engineModule);
        return Fail(enginePath + " does not serve " HOST_ENGINE_INTERFACE_VERSION);
    }
    const int exitCode = Run(*options, *engine);
    // The module is closed only after Run has shut the engine down.
    CloseModule(engineModule);
    return exitCode;
}
