#pragma once
// `resolution_set <width> <height>`: gives the game window an exact size. The engine only switches to
// sizes in its list of video modes, so a size it lacks is first added to that list, in sort order.
#include <cstdint>

#include "cdll_int.h"
#include "plugin/entry_guard.h"
#include "plugin/module.h"
#include "tier1/convar.h"

namespace kv::modules {

class Resolution : public plugin::Module {
public:
    // The engine's mode array has room for this many entries.
    static constexpr int kModeCapacity = 512;
    // Windows refuses window sizes beyond a 16-bit signed extent, and the engine's own command line
    // has room for two five-digit numbers.
    static constexpr int kMaxExtent = 32767;

    Resolution();

    bool Load() override;
    void Unload() override {}
    const char* GetName() override { return "Resolution"; }

    void CmdSet(const CCommand& command);
    // Adds the size to the engine's modes when missing, then switches to it windowed. A mode list that
    // cannot take the size stops the command with a console warning, before anything changes.
    void ApplyResolution(int width, int height);
    // True when the engine's list holds the size afterwards, added now or listed before. False, after
    // a console warning and with nothing changed, when the list is full or its count cannot be trusted.
    bool AddVideoMode(int width, int height);
    // The engine's own count: the int32 right before entry 0. Null, after a console warning, when it
    // is not `count`, the number the engine just reported.
    static std::int32_t* CheckModeCount(vmode_t* modes, int count);

private:
    kv::plugin::GuardedCommand<Resolution> setCommand;
};

}  // namespace kv::modules
