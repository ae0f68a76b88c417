#pragma once
// The engine client as the game fix modules see it: demo playback state that a test sets, the
// engine's video-mode list laid out as the engine keeps it, and the command lines handed to it.
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "cdll_int.h"

class FakeEngineClient final : public IVEngineClient {
public:
    static constexpr int kCapacity = 512;
    static constexpr std::int32_t kCanary = 0x5EEDF00D;

    void GetScreenSize(int& width, int& height) override { width = height = 0; }
    int GetLocalPlayer() override { return 1; }
    bool IsPlayingDemo() override
    {
        ++playingAsked;
        if (whilePlayingAsked) whilePlayingAsked();
        return playing;
    }
    int GetDemoPlaybackTick() override { return 0; }
    void GetVideoModes(int& count, vmode_t*& modes) override
    {
        count = reportedCount;
        modes = withoutEntries ? nullptr : list.modes;
    }
    void ClientCmd_Unrestricted(const char* commandLine) override { commands.emplace_back(commandLine); }
    bool IsDemoSkipping() override
    {
        ++skippingAsked;
        return skipping;
    }

    // The engine's own count and the count it reports agree unless a test says otherwise.
    void SetModes(const std::vector<vmode_t>& modes)
    {
        list.count = reportedCount = static_cast<int>(modes.size());
        for (std::size_t i = 0; i < modes.size(); ++i) list.modes[i] = modes[i];
    }
    std::vector<vmode_t> Modes() const { return {list.modes, list.modes + (list.count < 0 ? 0 : list.count)}; }

    bool playing = false;
    bool skipping = false;
    int playingAsked = 0;
    int skippingAsked = 0;
    // Runs inside IsPlayingDemo, on the asking thread: lets a test hold a client thread in a detour.
    std::function<void()> whilePlayingAsked;
    std::vector<std::string> commands;

    struct ModeList {
        std::int32_t canary = kCanary;  // whatever lies before the engine's count must stay untouched
        std::int32_t count = 0;
        vmode_t modes[kCapacity] = {};
    } list;
    int reportedCount = 0;
    bool withoutEntries = false;  // GetVideoModes gives a count but no array
};

inline bool operator==(const vmode_t& a, const vmode_t& b)
{
    return a.width == b.width && a.height == b.height && a.bpp == b.bpp && a.refreshRate == b.refreshRate;
}

inline void PrintTo(const vmode_t& mode, std::ostream* os)
{
    *os << mode.width << "x" << mode.height << " " << mode.bpp << "bpp " << mode.refreshRate << "Hz";
}
