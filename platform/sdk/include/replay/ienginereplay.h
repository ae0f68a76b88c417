#pragma once
// The engine's replay interface ("EngineReplay001"), called by position: ReadDemoHeader at slot 6.
#include <cstddef>

#define ENGINE_REPLAY_INTERFACE_VERSION "EngineReplay001"

// The fixed header at the start of a demo file.
struct demoheader_t {
    char demofilestamp[8];  // "HL2DEMO" and a zero
    int demoprotocol;
    int networkprotocol;
    char servername[260];
    char clientname[260];
    char mapname[260];
    char gamedirectory[260];
    float playback_time;  // seconds
    int playback_ticks;
    int playback_frames;
    int signonlength;
};
static_assert(sizeof(demoheader_t) == 1072);
static_assert(offsetof(demoheader_t, playback_ticks) == 1060);

class IEngineReplay {
public:
    virtual void Unused_000() {}
    virtual void Unused_001() {}
    virtual void Unused_002() {}
    virtual void Unused_003() {}
    virtual void Unused_004() {}
    virtual void Unused_005() {}
    // Reads the header of the demo file `fileName` (a name in the game's file system) into
    // `header`; false when the file cannot be read or is no demo.
    virtual bool ReadDemoHeader(const char* fileName, demoheader_t& header) = 0;  // 6
};
