#include "modules/resolution.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "plugin/interfaces.h"
#include "tier0/dbg.h"

namespace {

// Why the engine's mode list could not take a new size. It ends only the command that ran into it.
class ModeListRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

constexpr const char* kListFull = "Video mode array is full. Can't add any more modes.";
constexpr const char* kCountUnreadable = "Failed to access video mode count. Aborting.";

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

bool SortsBelow(const vmode_t& mode, int width, int height)
{
    return mode.width < width || (mode.width == width && mode.height < height);
}

}  // namespace

Resolution::Resolution()
    : setCommand(this, "resolution_set", &Resolution::CmdSet, "Set the current exact windowed resolution", 0, nullptr)
{}

void Resolution::CmdSet(const CCommand& command)
{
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
    try {
        AddVideoMode(width, height);
    } catch (const ModeListRefused& refusal) {
        // The texts are the game's own, which end without a line feed.
        ConWarning("%s", refusal.what());
        return;
    }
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

    for (int i = 0; i < count; ++i)
        if (modes[i].width == width && modes[i].height == height) return false;
    if (count >= kModeCapacity) throw ModeListRefused(kListFull);
    std::int32_t* engineCount = CheckModeCount(modes, count);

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
    if (modes == nullptr || count < 0) throw ModeListRefused(kCountUnreadable);
    auto* engineCount = reinterpret_cast<std::int32_t*>(modes) - 1;
    if (*engineCount != count) throw ModeListRefused(kCountUnreadable);
    return engineCount;
}
