/*
 * Turns the launcher's argv into HostOptions. Switches beginning with "--" are read left to right
 * until a bare "--" or the first argument without that prefix. Every argument after that point
 * becomes a console line, in order. Options that take a value consume the following argument. A
 * failure returns nullopt with the reason in `error`, and kHostUsage is the text shown beside it.
 */
#include "app/host_options.h"

#include <string_view>

namespace kv::host {

const char* const kHostUsage =
    "usage: kelvarin-host --plugin <path> --game <MOD folder> [options] [--] \"<console line>\"...\n"
    "  --cmdline \"<launch options>\"  the game's launch options (e.g. \"-nosteam\")\n"
    "  --console-log <path>          write the console to <path> instead of stderr\n"
    "                                (\"-\": standard output, in order with the plugin's event lines),\n"
    "                                one line per write with its channel and colour named\n"
    "  --readable-console            without a log, show the console as the game does (text in its\n"
    "                                colour), as it is shown on a terminal anyway\n"
    "  --render                      draw and present every frame of demo playback through Vulkan\n"
    "test switches:\n"
    "  --withhold <version>          the engine factory does not serve <version> (repeatable)\n"
    "  --null-engine-factory         the plugin is loaded with no engine factory\n"
    "  --null-client-factory         the engine tool names no client factory\n"
    "  --without-gameui              GameUI is not loaded and cannot be found\n"
    "  --steam-init-fail             SteamAPI_InitSafe fails\n"
    "  --steam-missing <version>     Steam does not serve <version>\n"
    "The console lines run in order once the plugin is loaded; then the engine runs frames until no\n"
    "demo plays, and unloads the plugin.\n";

std::optional<HostOptions> ParseHostOptions(int argc, char** argv, std::string& error)
{
    HostOptions options;
    // Starts at 1 to skip the program name; `i` is shared by the `value` lambda, the option loop
    // and the console-line loop that follows it.
    int i = 1;
    // Moves `i` onto the value it returns, so the loop's own ++i lands on the next option; at the
    // last argument it records "<option> needs a value" and returns null instead.
    auto value = [&](std::string_view option) -> const char* {
        if (i + 1 >= argc) {
            error = std::string(option) + " needs a value";
            return nullptr;
        }
        return argv[++i];
    };
    for (; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--") {
            ++i;
            break;
        }
        // An argument without "--" ends the options without being consumed, so it becomes the
        // first console line: `--plugin p --game g status` gives one line, "status".
        if (!arg.starts_with("--")) break;
        const char* v = nullptr;
        if (arg == "--plugin" || arg == "--game" || arg == "--cmdline" || arg == "--console-log" ||
            arg == "--withhold" || arg == "--steam-missing") {
            if (!(v = value(arg))) return std::nullopt;
        }
        // A repeated option overwrites its earlier value, except --withhold, which collects every
        // version given.
        if (arg == "--plugin")
            options.pluginPath = v;
        else if (arg == "--game")
            options.gameDirectory = v;
        else if (arg == "--cmdline")
            options.launchOptions = v;
        else if (arg == "--console-log")
            options.consoleLogPath = v;
        else if (arg == "--withhold")
            options.withheldVersions.emplace_back(v);
        else if (arg == "--steam-missing")
            options.steamMissingVersion = v;
        else if (arg == "--null-engine-factory")
            options.nullEngineFactory = true;
        else if (arg == "--null-client-factory")
            options.nullClientFactory = true;
        else if (arg == "--without-gameui")
            options.withoutGameUI = true;
        else if (arg == "--readable-console")
            options.readableConsole = true;
        else if (arg == "--render")
            options.render = true;
        else if (arg == "--steam-init-fail")
            options.steamInitFails = true;
        else {
            error = "unknown option " + std::string(arg);
            return std::nullopt;
        }
    }
    for (; i < argc; ++i) options.consoleLines.emplace_back(argv[i]);
    // Checked only after the whole line is read, so any earlier error is reported first; an empty
    // value such as --plugin "" also counts as missing here.
    if (options.pluginPath.empty() || options.gameDirectory.empty()) {
        error = "--plugin and --game are required";
        return std::nullopt;
    }
    return options;
}

}  // namespace kv::host
