// Console output: every channel formats its text and hands it to the one installed sink.
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "tier0/dbg.h"

namespace {

// Without a game console to show channels and colours, name them in front of each write.
void DefaultSink(SpewChannel channel, const Color* color, const char* text)
{
    if (color)
        std::fprintf(stderr, "[%s %d,%d,%d,%d] %s", SpewChannelName(channel), color->r(), color->g(), color->b(),
                     color->a(), text);
    else
        std::fprintf(stderr, "[%s] %s", SpewChannelName(channel), text);
    const std::size_t length = std::char_traits<char>::length(text);
    // Every call ends on a line of its own, even when its text is empty or lacks a final break.
    if (length == 0 || text[length - 1] != '\n') std::fputc('\n', stderr);
}

// The one installed sink; it is never null, because SpewOutputFunc turns null into DefaultSink.
std::atomic<SpewOutputFunc_t> g_sink{&DefaultSink};
std::atomic<ErrorHandlerFunc_t> g_errorHandler{nullptr};

std::string FormatV(const char* fmt, va_list args)
{
    va_list measure;
    va_copy(measure, args);
    // The length is measured on a copy because vsnprintf consumes its va_list; the second call
    // then uses the original.
    const int length = std::vsnprintf(nullptr, 0, fmt, measure);
    va_end(measure);
    // A formatting error or an empty result gives an empty text, which the sink still receives.
    if (length <= 0) return {};
    std::string text(static_cast<std::size_t>(length), '\0');
    // size()+1 makes room for the terminating zero; std::string already keeps a byte for it past
    // its end.
    std::vsnprintf(text.data(), text.size() + 1, fmt, args);
    return text;
}

void Spew(SpewChannel channel, const Color* color, const char* fmt, va_list args)
{
    const std::string text = FormatV(fmt, args);
    g_sink.load()(channel, color, text.c_str());
}

}  // namespace

// Every enumerator has a case; "?" appears only for a value outside the enum, such as one cast
// from an int.
const char* SpewChannelName(SpewChannel channel)
{
    switch (channel) {
    case SpewChannel::Msg:
        return "Msg";
    case SpewChannel::Warning:
        return "Warning";
    case SpewChannel::ConMsg:
        return "ConMsg";
    case SpewChannel::ConWarning:
        return "ConWarning";
    case SpewChannel::ConColorMsg:
        return "ConColorMsg";
    case SpewChannel::Error:
        return "Error";
    }
    return "?";
}

SpewOutputFunc_t SpewOutputFunc(SpewOutputFunc_t sink)
{
    // Returns the previous sink so the caller can put it back later.
    return g_sink.exchange(sink ? sink : &DefaultSink);
}

SpewOutputFunc_t GetSpewOutputFunc()
{
    return g_sink.load();
}

// Each generated function formats its arguments and passes them on its channel with no colour.
#define KV_DEFINE_SPEW(function, channel)                                                                              \
    void function(const char* fmt, ...)                                                                                \
    {                                                                                                                  \
        va_list args;                                                                                                  \
        va_start(args, fmt);                                                                                           \
        Spew(channel, nullptr, fmt, args);                                                                             \
        va_end(args);                                                                                                  \
    }

KV_DEFINE_SPEW(Msg, SpewChannel::Msg)
KV_DEFINE_SPEW(Warning, SpewChannel::Warning)
KV_DEFINE_SPEW(ConMsg, SpewChannel::ConMsg)
KV_DEFINE_SPEW(ConWarning, SpewChannel::ConWarning)

void ConColorMsg(const Color& color, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    // Only ConColorMsg passes a colour, and the pointer refers to the caller's object only while
    // the sink runs.
    Spew(SpewChannel::ConColorMsg, &color, fmt, args);
    va_end(args);
}

ErrorHandlerFunc_t SetErrorHandler(ErrorHandlerFunc_t handler)
{
    return g_errorHandler.exchange(handler);
}

void Error(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    const std::string text = FormatV(fmt, args);
    va_end(args);
    // The sink gets the text before the handler, so the text is written even when the handler
    // throws or ends the process itself.
    g_sink.load()(SpewChannel::Error, nullptr, text.c_str());
    if (ErrorHandlerFunc_t handler = g_errorHandler.load()) handler(text.c_str());
    // No handler, or one that returned: the process cannot go on. _exit skips the static
    // destructors of a process in an undefined state, so flush what was written first.
    std::fflush(nullptr);
    // When no handler ends things, every Error exits the process with status 3.
    _exit(3);
}
