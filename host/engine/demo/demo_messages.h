#pragma once
// The messages of a demo file, after its header: each starts with its kind (one byte) and the tick it
// belongs to (32 bits, little endian); the kinds that carry data follow with it. The header only
// claims how long the demo is; the messages are what it holds, so playback ends where they do.
#include <cstdint>
#include <optional>
#include <string_view>

namespace kv::host {

// The message kinds of the engine's demo format (protocol 3).
enum class DemoMessage : std::uint8_t {
    SignOn = 1,  // the connection's set-up packets
    Packet = 2,  // one tick's network packet
    SyncTick = 3,
    ConsoleCommand = 4,
    UserCommand = 5,
    DataTables = 6,
    Stop = 7,  // the end of the recording
    CustomData = 8,
    StringTables = 9,
};

// The tick the demo ends on: that of its stop message, or, for a demo cut short, of the last whole
// message before the data ends or stops making sense. Empty when not one message is whole.
std::optional<int> DemoEndTick(std::string_view messages);

}  // namespace kv::host
