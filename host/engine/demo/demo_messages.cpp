#include "engine/demo/demo_messages.h"

#include <cstring>

namespace kv::host {

namespace {

// What follows a message's kind and tick: a fixed part, then, for most kinds, a length-prefixed block.
struct MessageLayout {
    std::size_t fixedBytes = 0;
    bool lengthPrefixedData = false;
};

// A packet's fixed part: the view origin and angles of the one player slot (a 32-bit flag and six
// 3-float vectors, 76 bytes), then the incoming and outgoing sequence numbers.
constexpr std::size_t kPacketInfoBytes = 76 + 4 + 4;

std::optional<MessageLayout> LayoutOf(std::uint8_t kind)
{
    switch (static_cast<DemoMessage>(kind)) {
    case DemoMessage::SignOn:
    case DemoMessage::Packet:
        return MessageLayout{kPacketInfoBytes, true};
    case DemoMessage::SyncTick:
    case DemoMessage::Stop:
        return MessageLayout{0, false};
    case DemoMessage::ConsoleCommand:
    case DemoMessage::DataTables:
    case DemoMessage::StringTables:
        return MessageLayout{0, true};
    case DemoMessage::UserCommand:  // the command's sequence number first
    case DemoMessage::CustomData:
        return MessageLayout{4, true};  // the receiving callback's index first
    }
    return std::nullopt;
}

class MessageReader {
public:
    explicit MessageReader(std::string_view bytes) : m_bytes(bytes) {}

    bool Byte(std::uint8_t& value)
    {
        if (m_bytes.size() - m_at < 1) return false;
        value = static_cast<std::uint8_t>(m_bytes[m_at++]);
        return true;
    }
    bool Int32(std::int32_t& value)
    {
        if (m_bytes.size() - m_at < 4) return false;
        std::uint32_t bits = 0;
        for (int i = 0; i < 4; ++i) bits |= std::uint32_t(static_cast<std::uint8_t>(m_bytes[m_at + i])) << (8 * i);
        std::memcpy(&value, &bits, sizeof(value));
        m_at += 4;
        return true;
    }
    bool Skip(std::size_t count)
    {
        if (m_bytes.size() - m_at < count) return false;
        m_at += count;
        return true;
    }

private:
    std::string_view m_bytes;
    std::size_t m_at = 0;
};

bool SkipPayload(MessageReader& reader, const MessageLayout& layout)
{
    if (!reader.Skip(layout.fixedBytes)) return false;
    if (!layout.lengthPrefixedData) return true;
    std::int32_t length = 0;
    return reader.Int32(length) && length >= 0 && reader.Skip(static_cast<std::size_t>(length));
}

}  // namespace

std::optional<int> DemoEndTick(std::string_view messages)
{
    MessageReader reader(messages);
    std::optional<int> lastTick;
    for (;;) {
        std::uint8_t kind = 0;
        std::int32_t tick = 0;
        if (!reader.Byte(kind) || !reader.Int32(tick)) return lastTick;
        const std::optional<MessageLayout> layout = LayoutOf(kind);
        if (!layout || !SkipPayload(reader, *layout)) return lastTick;
        lastTick = tick;
        if (static_cast<DemoMessage>(kind) == DemoMessage::Stop) return lastTick;
    }
}

}  // namespace kv::host
