/*
 * Takes over tier0's output function and sorts each text tier0 hands it into a channel for one
 * process-wide sink, with an optional error handler. SetSpewChannelSink and SetErrorHandler each
 * first install Receive as tier0's output function and turn on the "console" group. Receive asks
 * tier0 for the text's group and colour, picks the channel, passes the text on, and after an Error
 * calls the handler and answers SPEW_ABORT. The sink and handler are atomics, so a swap made while
 * another thread prints is read whole, as either the old or the new pointer.
 */
#include "spew_channels.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

namespace kv::sdk {

namespace {

// Without a game console to show channels and colours, name them in front of each write.
void DefaultSink(SpewChannel channel, const Color* color, const char* text)
{
    if (color)
        std::fprintf(stderr, "[%s %d,%d,%d,%d] %s", SpewChannelName(channel), color->r(), color->g(), color->b(),
                     color->a(), text);
    else
        std::fprintf(stderr, "[%s] %s", SpewChannelName(channel), text);
    // Adds a line break only when the text lacks one, so "hi" and "hi\n" both end as one line, and
    // an empty text still writes its bracketed name.
    const std::size_t length = std::char_traits<char>::length(text);
    if (length == 0 || text[length - 1] != '\n') std::fputc('\n', stderr);
}

std::atomic<SpewChannelSink_t> g_sink{&DefaultSink};
std::atomic<ErrorHandlerFunc_t> g_errorHandler{nullptr};

// Msg and ConMsg write in tier0's default colour, white; ConColorMsg in the caller's.
constexpr Color kDefaultColor(255, 255, 255, 255);

SpewRetval_t Receive(SpewType_t type, const char* text)
{
    const char* group = GetSpewOutputGroup();
    // The group may be null; only a group named exactly "console" leads to the Con channels.
    const bool console = group && std::strcmp(group, "console") == 0;
    const Color* color = GetSpewOutputColor();
    SpewChannel channel = console ? SpewChannel::ConMsg : SpewChannel::Msg;
    // An error wins over any group, and a warning keeps the console split. A console message
    // becomes ConColorMsg only when its colour is not opaque white, so a white ConColorMsg arrives
    // as ConMsg.
    if (type == SPEW_ERROR)
        channel = SpewChannel::Error;
    else if (type == SPEW_WARNING)
        channel = console ? SpewChannel::ConWarning : SpewChannel::Warning;
    else if (console && color && !(*color == kDefaultColor))
        channel = SpewChannel::ConColorMsg;
    const Color shown = color ? *color : kDefaultColor;
    // shown lives on this frame, so a sink must copy the colour rather than keep the pointer.
    g_sink.load()(channel, channel == SpewChannel::ConColorMsg ? &shown : nullptr, text ? text : "");
    if (type != SPEW_ERROR) return SPEW_CONTINUE;
    if (ErrorHandlerFunc_t handler = g_errorHandler.load()) handler(text ? text : "");
    // tier0 ends the process after an error; flush what was written first.
    std::fflush(nullptr);
    return SPEW_ABORT;
}

}  // namespace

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

namespace {

void ReceiveTier0Output()
{
    // Installing once keeps later calls from activating the group again; if something else
    // replaced tier0's output function, Receive is put back.
    if (GetSpewOutputFunc() == &Receive) return;
    SpewOutputFunc(&Receive);
    SpewActivate("console", 1);
}

}  // namespace

SpewChannelSink_t SetSpewChannelSink(SpewChannelSink_t sink)
{
    ReceiveTier0Output();
    return g_sink.exchange(sink ? sink : &DefaultSink);
}

ErrorHandlerFunc_t SetErrorHandler(ErrorHandlerFunc_t handler)
{
    ReceiveTier0Output();
    return g_errorHandler.exchange(handler);
}

}  // namespace kv::sdk
