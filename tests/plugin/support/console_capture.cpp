/*
 * Swaps in Record as the spew output function for as long as a ConsoleCapture exists, appending
 * each write to a list cleared when a capture is constructed; the destructor restores the previous
 * output function.
 */
#include "support/console_capture.h"

namespace {

std::vector<ConsoleWrite> g_writes;

void Record(SpewChannel channel, const Color* color, const char* text)
{
    // hasColor records whether a colour was passed; a colourless write stores an all-zero Color.
    g_writes.push_back({channel, color != nullptr, color ? *color : Color(0, 0, 0, 0), text});
}

}  // namespace

// SpewOutputFunc returns the function it replaces, which the destructor puts back.
ConsoleCapture::ConsoleCapture() : previous_(SpewOutputFunc(&Record))
{
    g_writes.clear();
}

ConsoleCapture::~ConsoleCapture()
{
    SpewOutputFunc(previous_);
}

const std::vector<ConsoleWrite>& ConsoleCapture::Writes() const
{
    return g_writes;
}

std::string ConsoleCapture::Text() const
{
    std::string all;
    for (const ConsoleWrite& write : g_writes) all += write.text;
    return all;
}
