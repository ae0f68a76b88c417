#pragma once
// Writes a demo file that holds only its header, which is all the engine reads of a demo so far.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "replay/ienginereplay.h"

inline void WriteDemoHeaderFile(const std::filesystem::path& path, int playbackTicks, const char* stamp = "HL2DEMO")
{
    demoheader_t header{};
    std::memcpy(header.demofilestamp, stamp, std::min(std::strlen(stamp), sizeof(header.demofilestamp) - 1));
    header.playback_ticks = playbackTicks;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(&header), sizeof(header));
}
