#include "engine/console/console_output.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace kv::host {

using sdk::SetSpewChannelSink;
using sdk::SpewChannel;
using sdk::SpewChannelName;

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

// The colours the game's console gives its warning and error channels.
const Color kWarningColor(255, 96, 96, 255);
const Color kErrorColor(255, 32, 32, 255);

const Color* ChannelColor(SpewChannel channel, const Color* color)
{
    if (color) return color;
    switch (channel) {
    case SpewChannel::Warning:
    case SpewChannel::ConWarning:
        return &kWarningColor;
    case SpewChannel::Error:
        return &kErrorColor;
    default:
        return nullptr;
    }
}

}  // namespace

std::string FormatReadableConsoleWrite(SpewChannel channel, const Color* color, std::string_view text)
{
    const Color* shown = ChannelColor(channel, color);
    if (!shown || text.empty()) return std::string(text);
    const bool endsLine = text.back() == '\n';
    if (endsLine) text.remove_suffix(1);
    std::string line = "\x1b[38;2;" + std::to_string(shown->r()) + ';' + std::to_string(shown->g()) + ';' +
        std::to_string(shown->b()) + 'm';
    line.append(text);
    line += "\x1b[0m";
    if (endsLine) line += '\n';
    return line;
}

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

bool ConsoleOutput::Open(const char* logPath, ConsoleStyle style, std::string& error)
{
    Close();
    if (logPath && std::string_view(logPath) == kStandardOutputLog) {
        // The stream the plugin's event lines go to, so one reader sees both in the order they were
        // written. (Opening "/dev/stdout" does not do that under Wine: its server opens files, so the
        // name would be the server's own standard output.)
        m_stream = stdout;
    } else if (logPath) {
        m_stream = std::fopen(logPath, "w");
        if (!m_stream) {
            error = std::string("cannot open console log \"") + logPath + "\": " + std::strerror(errno);
            return false;
        }
        m_ownsStream = true;
    } else {
        m_stream = stderr;
    }
    // Escapes that colour a terminal are noise in a file or a pipe: there a person reads the text alone.
    if (style == ConsoleStyle::ReadableOnTerminal)
        m_form = isatty(fileno(m_stream)) == 1 ? Form::Coloured : Form::TextAlone;
    else
        m_form = style == ConsoleStyle::Readable ? Form::Coloured : Form::Exact;
    g_activeOutput = this;
    SetSpewChannelSink(&ConsoleOutput::Sink);
    return true;
}

ConsoleOutput::ConsoleOutput()
{
    SetSpewChannelSink(nullptr);
}

void ConsoleOutput::Close()
{
    ConsoleOutput* self = this;
    if (g_activeOutput.compare_exchange_strong(self, nullptr)) SetSpewChannelSink(nullptr);
    std::lock_guard lock(m_mutex);
    if (m_ownsStream) std::fclose(m_stream);
    m_stream = nullptr;
    m_ownsStream = false;
}

void ConsoleOutput::Write(SpewChannel channel, const Color* color, const char* text)
{
    const std::string_view written = text ? text : "";
    const std::string line = m_form == Form::Exact ? FormatConsoleWrite(channel, color, written)
        : m_form == Form::Coloured                 ? FormatReadableConsoleWrite(channel, color, written)
                                                   : std::string(written);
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

}  // namespace kv::host
