#pragma once
// Writes demo files as the engine plays them: the header, then messages from tick 0 to the last tick
// (a sync tick, packets, and a stop message), which is what playback follows.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/demo/demo_messages.h"
#include "replay/ienginereplay.h"

struct DemoFileContent {
    int lastTick = 0;  // where the messages end
    double ticksPerSecond = 60;
    // What the header claims; by default the truth.
    int claimedTicks = -1;  // -1: lastTick
    bool stopMessage = true;  // false: the messages just end, as in a demo cut short
    int packets = 0;  // packets written at ticks 1, 2, ...
    const char* stamp = "HL2DEMO";
};

inline void AppendDemoMessage(std::string& bytes, kv::host::DemoMessage kind, int tick, std::size_t fixedBytes = 0,
                              const std::string* data = nullptr)
{
    bytes += static_cast<char>(kind);
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>((static_cast<std::uint32_t>(tick) >> (8 * i)) & 0xff);
    bytes.append(fixedBytes, '\0');
    if (!data) return;
    const auto length = static_cast<std::uint32_t>(data->size());
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>((length >> (8 * i)) & 0xff);
    bytes += *data;
}

inline std::string DemoFileBytes(const DemoFileContent& content)
{
    demoheader_t header{};
    std::memcpy(header.demofilestamp, content.stamp,
                std::min(std::strlen(content.stamp), sizeof(header.demofilestamp) - 1));
    header.demoprotocol = 3;
    header.playback_ticks = content.claimedTicks >= 0 ? content.claimedTicks : content.lastTick;
    header.playback_time = static_cast<float>(content.lastTick / content.ticksPerSecond);
    header.playback_frames = header.playback_ticks;
    std::string bytes(reinterpret_cast<const char*>(&header), sizeof(header));
    AppendDemoMessage(bytes, kv::host::DemoMessage::SyncTick, 0);
    const std::string packetData = "kv";
    for (int tick = 1; tick <= content.packets; ++tick)
        AppendDemoMessage(bytes, kv::host::DemoMessage::Packet, tick, 76 + 8, &packetData);
    if (content.stopMessage) AppendDemoMessage(bytes, kv::host::DemoMessage::Stop, content.lastTick);
    return bytes;
}

inline void WriteDemoFile(const std::filesystem::path& path, const DemoFileContent& content)
{
    const std::string bytes = DemoFileBytes(content);
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A demo of `lastTick` ticks at 60 a second whose header tells the truth.
inline void WriteDemoFile(const std::filesystem::path& path, int lastTick)
{
    WriteDemoFile(path, DemoFileContent{.lastTick = lastTick});
}
