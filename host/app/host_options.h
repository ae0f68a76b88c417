#pragma once
// The launcher's command line:
//   kelvarin-host --plugin <path> --game <MOD folder> [--cmdline "<launch options>"]
//                 [--console-log <path> | --readable-console] [test switches] [--] "<console line>"...
#include <optional>
#include <string>
#include <vector>

namespace kv::host {

struct HostOptions {
    std::string pluginPath;
    std::string gameDirectory;
    std::string launchOptions;
    std::optional<std::string> consoleLogPath;
    bool readableConsole = false;
    std::vector<std::string> withheldVersions;
    bool nullEngineFactory = false;
    bool nullClientFactory = false;
    bool withoutGameUI = false;
    bool render = false;
    bool steamInitFails = false;
    std::optional<std::string> steamMissingVersion;
    std::vector<std::string> consoleLines;
};

// Null, with the reason in `error`, for a command line that cannot be run.
std::optional<HostOptions> ParseHostOptions(int argc, char** argv, std::string& error);

extern const char* const kHostUsage;

}  // namespace kv::host
