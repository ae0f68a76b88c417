#include "modules/resolution.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "plugin/interfaces.h"
#include "plugin/required_interfaces.h"
#include "tier0/dbg.h"

namespace kv::modules {

using plugin::g_EngineClient;

namespace {

// The game's own texts, which end without a line feed.
constexpr const char* kListFull = "Video mode array is full. Can't add any more modes.";
constexpr const char* kCountUnreadable = "Failed to access video mode count. Aborting.";

bool Refuse(const char* reason)
{
    ConWarning("%s", reason);
    return false;
}

// A list with no entry offers none to copy the colour depth and refresh rate from; these are what
// every display the engine runs on offers.
constexpr int kFallbackBitsPerPixel = 32;
constexpr int kFallbackRefreshRate = 60;

// A whole decimal number from 1 to Resolution::kMaxExtent, white space around it allowed; else 0.
int ParseExtent(const char* text)
{
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (end == text || errno == ERANGE) return 0;
    while (*end == ' ' || *end == '\t') ++end;
    if (*end != '\0' || value < 1 || value > Resolution::kMaxExtent) return 0;
    return static_cast<int>(value);
}

bool HasEngineClient()
{
    return kv::plugin::HasInterfaces("Resolution", {{g_EngineClient, "VEngineClient014"}});
}

bool SortsBelow(const vmode_t& mode, int width, int height)
{
    return mode.width < width || (mode.width == width && mode.height < height);
}

}  // namespace

Resolution::Resolution()
    : setCommand(this, "resolution_set", &Resolution::CmdSet, "Set the current exact windowed resolution", 0, nullptr)
{}

bool Resolution::Load()
{
    return HasEngineClient();
}

void Resolution::CmdSet(const CCommand& command)
{
    // The command stays registered when the module did not load.
    if (!HasEngineClient()) return;
    if (command.ArgC() != 3) {
        ConMsg("Usage:  resolution_set <width> <height>\n");
        return;
    }
    // A size the engine cannot have (no number, 0, negative, beyond a window's reach) would otherwise
    // sit in its mode list for the rest of the process.
    const int width = ParseExtent(command.Arg(1));
    const int height = ParseExtent(command.Arg(2));
    if (width == 0 || height == 0) {
        ConWarning("resolution_set: width and height must be whole numbers from 1 to %d\n", kMaxExtent);
        return;
    }
    ApplyResolution(width, height);
}

void Resolution::ApplyResolution(int width, int height)
{
    if (!AddVideoMode(width, height)) return;
    // Each number has at most five digits (kMaxExtent), so the line always fits.
    char line[32];
    std::snprintf(line, sizeof(line), "mat_setvideomode %i %i 1", width, height);
    g_EngineClient->ClientCmd_Unrestricted(line);
}

bool Resolution::AddVideoMode(int width, int height)
{
    int count = 0;
    vmode_t* modes = nullptr;
    g_EngineClient->GetVideoModes(count, modes);
    // A count with no entries behind it: nothing to scan, nothing to write into.
    if (count > 0 && modes == nullptr) return Refuse(kCountUnreadable);

    for (int i = 0; i < count; ++i)
        if (modes[i].width == width && modes[i].height == height) return true;
    if (count >= kModeCapacity) return Refuse(kListFull);
    std::int32_t* engineCount = CheckModeCount(modes, count);
    if (!engineCount) return false;

    const int bitsPerPixel = count > 0 ? modes[0].bpp : kFallbackBitsPerPixel;
    const int refreshRate = count > 0 ? modes[0].refreshRate : kFallbackRefreshRate;

    // The engine keeps the list sorted by width, then height: open a slot after the last mode that
    // sorts below the new one.
    int slot = count;
    while (slot > 0 && !SortsBelow(modes[slot - 1], width, height)) {
        modes[slot] = modes[slot - 1];
        --slot;
    }
    modes[slot] = vmode_t{width, height, bitsPerPixel, refreshRate};
    ++*engineCount;
    return true;
}

std::int32_t* Resolution::CheckModeCount(vmode_t* modes, int count)
{
    // A negative count would place the new entry before the array.
    if (modes == nullptr || count < 0) {
        Refuse(kCountUnreadable);
        return nullptr;
    }
    auto* engineCount = reinterpret_cast<std::int32_t*>(modes) - 1;
    if (*engineCount != count) {
        Refuse(kCountUnreadable);
        return nullptr;
    }
    return engineCount;
}

}  // namespace kv::modules
