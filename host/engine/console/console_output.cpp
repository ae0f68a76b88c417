#include "engine/console/console_output.h"

#include <atomic>
#include <cerrno>
#include <cstring>

namespace host {

namespace {

std::atomic<ConsoleOutput*> g_activeOutput{nullptr};

void AppendEscaped(std::string& line, std::string_view text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '\\':
            line += "\\\\";
            break;
        case '\n':
            line += "\\n";
            break;
        case '\r':
            line += "\\r";
            break;
        case '\t':
            line += "\\t";
            break;
        default:
            if (byte < 0x20 || byte == 0x7f) {
                line += "\\x";
                line += kHex[byte >> 4];
                line += kHex[byte & 0xf];
            } else {
                line += c;
            }
        }
    }
}

}  // namespace

std::string FormatConsoleWrite(SpewChannel channel, const Color* color, std::string_view text)
{
    std::string line = "[";
    line += SpewChannelName(channel);
    if (color) {
        line += ' ';
        line += std::to_string(color->r()) + ',' + std::to_string(color->g()) + ',' + std::to_string(color->b()) + ',' +
            std::to_string(color->a());
    }
    line += "] ";
    AppendEscaped(line, text);
    line += '\n';
    return line;
}

ConsoleOutput::~ConsoleOutput()
{
    Close();
}

bool ConsoleOutput::Open(const char* logPath, std::string& error)
{
    Close();
    if (logPath) {
        m_stream = std::fopen(logPath, "w");
        if (!m_stream) {
            error = std::string("cannot open console log \"") + logPath + "\": " + std::strerror(errno);
            return false;
        }
        m_ownsStream = true;
    } else {
        m_stream = stderr;
    }
    g_activeOutput = this;
    SpewOutputFunc(&ConsoleOutput::Sink);
    return true;
}

void ConsoleOutput::Close()
{
    ConsoleOutput* self = this;
    if (g_activeOutput.compare_exchange_strong(self, nullptr)) SpewOutputFunc(nullptr);
    std::lock_guard lock(m_mutex);
    if (m_ownsStream) std::fclose(m_stream);
    m_stream = nullptr;
    m_ownsStream = false;
}

void ConsoleOutput::Write(SpewChannel channel, const Color* color, const char* text)
{
    const std::string line = FormatConsoleWrite(channel, color, text ? text : "");
    std::lock_guard lock(m_mutex);
    if (!m_stream) return;
    std::fwrite(line.data(), 1, line.size(), m_stream);
    // A fatal Error ends the process right after this write; nothing may stay in a buffer.
    std::fflush(m_stream);
}

void ConsoleOutput::Sink(SpewChannel channel, const Color* color, const char* text)
{
    if (ConsoleOutput* output = g_activeOutput.load()) output->Write(channel, color, text);
}

}  // namespace host
