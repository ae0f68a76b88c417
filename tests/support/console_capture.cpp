#include "support/console_capture.h"

#include <algorithm>
#include <mutex>

namespace kv::test {

using sdk::SetSpewChannelSink;
using sdk::SpewChannel;

namespace {

// The sink is a plain function pointer, so what it collects lives here. The game presents, mixes and
// logs from threads of its own: every access takes the lock.
std::mutex g_mutex;
std::vector<ConsoleWrite> g_writes;

void Collect(SpewChannel channel, const Color* color, const char* text)
{
    std::lock_guard lock(g_mutex);
    g_writes.push_back({channel, color ? std::optional<Color>(*color) : std::nullopt, text ? text : ""});
}

}  // namespace

ConsoleCapture::ConsoleCapture()
{
    {
        std::lock_guard lock(g_mutex);
        g_writes.clear();
    }
    previous_ = SetSpewChannelSink(&Collect);
}

ConsoleCapture::~ConsoleCapture()
{
    SetSpewChannelSink(previous_);
}

std::vector<ConsoleWrite> ConsoleCapture::Writes() const
{
    std::lock_guard lock(g_mutex);
    return g_writes;
}

std::string ConsoleCapture::Text() const
{
    std::string all;
    for (const ConsoleWrite& write : Writes()) all += write.text;
    return all;
}

std::vector<std::string> ConsoleCapture::Texts(SpewChannel channel) const
{
    std::vector<std::string> texts;
    for (const ConsoleWrite& write : Writes())
        if (write.channel == channel) texts.push_back(write.text);
    return texts;
}

int ConsoleCapture::Count(const std::string& text) const
{
    const std::vector<std::string> warnings = Warnings();
    return static_cast<int>(std::count(warnings.begin(), warnings.end(), text));
}

}  // namespace kv::test
