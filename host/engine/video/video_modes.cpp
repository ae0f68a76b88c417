/*
 * Holds the engine's mode list, prefilled with eight desktop modes, and the screen size, starting
 * at 1280x720 windowed. mat_setvideomode snaps the requested size to the nearest listed mode
 * before applying it, and vid_describemodes prints the list. The count may change from outside, so
 * entries are read only through ListedModes, which bounds it to the array.
 */
#include "engine/video/video_modes.h"

#include <algorithm>
#include <cstdlib>

#include "tier0/dbg.h"

namespace kv::host {

namespace {

// A desktop's usual modes, sorted by width and then height as the engine keeps them.
constexpr vmode_t kDefaultModes[] = {
    {640, 480, 32, 60},   {800, 600, 32, 60},  {1024, 768, 32, 60}, {1280, 720, 32, 60},
    {1280, 1024, 32, 60}, {1366, 768, 32, 60}, {1600, 900, 32, 60}, {1920, 1080, 32, 60},
};

constexpr int kDefaultWidth = 1280;
constexpr int kDefaultHeight = 720;

}  // namespace

VideoModes::VideoModes()
    : m_setVideoModeCommand(this, "mat_setvideomode", &VideoModes::CmdSetVideoMode,
                            "sets the width, height, windowed state of the material system"),
      m_describeModesCommand(this, "vid_describemodes", &VideoModes::CmdDescribeModes, "Lists the video modes."),
      m_queueMode("mat_queue_mode", "-1", 0,
                  "The queue/thread mode the material system should use: -1=default, 0=synchronous single thread, "
                  "1=queued single thread, 2=queued multithreaded")
{
    // m_list starts zeroed, so the count grows from 0 to 8 here.
    for (const vmode_t& mode : kDefaultModes) m_list.modes[m_list.count++] = mode;
    SetScreenSize(kDefaultWidth, kDefaultHeight);
}

void VideoModes::SetScreenSize(int width, int height)
{
    m_width = width;
    m_height = height;
}

std::span<const vmode_t> VideoModes::ListedModes() const
{
    // The count is the engine's own, which plugins may change; it never reaches past the array here.
    return {m_list.modes, static_cast<std::size_t>(std::clamp(m_list.count, 0, kCapacity))};
}

const vmode_t* VideoModes::NearestMode(int width, int height) const
{
    const vmode_t* nearest = nullptr;
    long long nearestDistance = 0;
    for (const vmode_t& mode : ListedModes()) {
        // Sums in long long so that differences of extreme ints cannot overflow. Example: 1300x700
        // scores 20+20=40 against 1280x720 and 66+68=134 against 1366x768.
        const long long distance = std::llabs(static_cast<long long>(mode.width) - width) +
            std::llabs(static_cast<long long>(mode.height) - height);
        // The strict comparison keeps the first of equal distances.
        if (!nearest || distance < nearestDistance) {
            nearest = &mode;
            nearestDistance = distance;
        }
    }
    return nearest;
}

void VideoModes::CmdSetVideoMode(const CCommand& command)
{
    if (command.ArgC() != 4) {
        ConMsg("Usage: mat_setvideomode <width> <height> <windowed>\n");
        return;
    }
    int width = std::atoi(command.Arg(1));
    int height = std::atoi(command.Arg(2));
    // A non-number parses as 0, so with a non-empty list "x y 1" picks 640x480, the nearest to
    // 0x0.
    if (const vmode_t* mode = NearestMode(width, height)) {
        width = mode->width;
        height = mode->height;
    }
    // Reached only when the list is empty or itself holds such a mode.
    if (width <= 0 || height <= 0) {
        ConWarning("mat_setvideomode: %dx%d is no screen size\n", width, height);
        return;
    }
    SetScreenSize(width, height);
    m_windowed = std::atoi(command.Arg(3)) != 0;
    ConMsg("Video mode %dx%d %s\n", width, height, m_windowed ? "windowed" : "fullscreen");
}

void VideoModes::CmdDescribeModes(const CCommand&)
{
    // Prints the raw count, which differs from the entries listed when it is out of range.
    ConMsg("%d video modes\n", m_list.count);
    for (const vmode_t& mode : ListedModes())
        ConMsg("  %dx%d, %d bpp, %d Hz\n", mode.width, mode.height, mode.bpp, mode.refreshRate);
}

}  // namespace kv::host
