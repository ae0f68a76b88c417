#pragma once
// The game console's output stream, for every write through tier0 (Msg, Warning, ConMsg, ConWarning,
// ConColorMsg, Error). In a console log each write becomes one line that names its channel and
// colour, so a reader can tell the channels apart and see exactly where a write ended; a person
// reads the text itself. Standard output is touched only when the log is asked there: it belongs to
// the plugin's event lines.
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

#include "spew_channels.h"

namespace kv::host {

// "[Msg] text" or "[ConColorMsg r,g,b,a] text", followed by one line feed. Inside the text a
// backslash becomes "\\", a line feed "\n", a tab "\t", a carriage return "\r" and any other
// control byte "\xHH", so a write is always one line and a write ending in a line feed shows "\n"
// at its end.
std::string FormatConsoleWrite(sdk::SpewChannel channel, const Color* color, std::string_view text);

// The same write as the game's console shows it to a person: the text itself, in its colour (ANSI
// 24-bit colour) for a coloured write or a warning or error, the colour ending before a final line feed.
std::string FormatReadableConsoleWrite(sdk::SpewChannel channel, const Color* color, std::string_view text);

// How the console's stream shows each write.
enum class ConsoleStyle {
    Exact,  // FormatConsoleWrite: what tests and logs compare byte for byte
    Readable,  // FormatReadableConsoleWrite
    ReadableOnTerminal,  // Readable when the stream is a terminal, else the text alone, without colour
};

// The log path that names standard output.
inline constexpr std::string_view kStandardOutputLog = "-";

class ConsoleOutput {
public:
    // tier0's output comes to this process's channel sink from now on (standard error until Open),
    // so nothing tier0 prints by itself reaches standard output.
    ConsoleOutput();
    ~ConsoleOutput();
    ConsoleOutput(const ConsoleOutput&) = delete;
    ConsoleOutput& operator=(const ConsoleOutput&) = delete;

    // Sends tier0's output here, into the file at `logPath` (created or emptied), to stdout when it is
    // kStandardOutputLog, or to stderr when it is null, in `style`. False, with the reason in `error`, when the file cannot be opened.
    bool Open(const char* logPath, ConsoleStyle style, std::string& error);
    // Gives tier0's output back to its default sink and closes the file.
    void Close();

    void Write(sdk::SpewChannel channel, const Color* color, const char* text);

private:
    static void Sink(sdk::SpewChannel channel, const Color* color, const char* text);

    std::mutex m_mutex;  // writes arrive from the main thread and, while capturing, from the presenting thread
    std::FILE* m_stream = nullptr;
    bool m_ownsStream = false;
    // What a write becomes, as Open settles the style for its stream.
    enum class Form { Exact, Coloured, TextAlone };
    Form m_form = Form::Exact;
};

}  // namespace kv::host
