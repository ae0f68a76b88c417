#pragma once
// The engine's video: the list of video modes, the current screen size, "mat_setvideomode",
// "vid_describemodes" and "mat_queue_mode". Like the game's engine, it only runs in sizes its mode
// list holds: "mat_setvideomode" takes the listed mode nearest to the size asked for.
#include <cstddef>
#include <cstdint>
#include <span>

#include "cdll_int.h"
#include "tier1/convar.h"

namespace kv::host {

class VideoModes {
public:
    static constexpr int kCapacity = 512;

    VideoModes();

    // The mode array, with the engine's own count in the int32 directly before its first entry.
    int Count() const { return m_list.count; }
    vmode_t* Modes() { return m_list.modes; }

    void SetScreenSize(int width, int height);
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    bool IsWindowed() const { return m_windowed; }

private:
    std::span<const vmode_t> ListedModes() const;
    // The listed mode nearest to width x height (the sum of both differences, the first of equals), or
    // null when the list is empty.
    const vmode_t* NearestMode(int width, int height) const;
    void CmdSetVideoMode(const CCommand& command);
    void CmdDescribeModes(const CCommand& command);

    struct ModeList {
        std::int32_t count;
        vmode_t modes[kCapacity];
    };
    static_assert(offsetof(ModeList, modes) == sizeof(std::int32_t), "the count must sit right before entry 0");

    ModeList m_list{};
    int m_width = 0;
    int m_height = 0;
    bool m_windowed = true;

    CConCommandMemberAccessor<VideoModes> m_setVideoModeCommand;
    CConCommandMemberAccessor<VideoModes> m_describeModesCommand;
    ConVar m_queueMode;
};

}  // namespace kv::host
