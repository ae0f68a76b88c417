/*
 * Installs Collect as the tier0 spew output while a ConsoleCapture lives, keeping what
 * SpewOutputFunc returns so the destructor can restore it. Construction clears the shared list,
 * and a mutex guards it.
 */
#include "console_capture.h"

#include <algorithm>
#include <mutex>

namespace encoder_test {
namespace {

std::mutex g_mutex;
std::vector<std::string> g_warnings;

// Texts on other channels are dropped and not passed on to the previous output.
void Collect(SpewChannel channel, const Color*, const char* text)
{
    if (channel != SpewChannel::ConWarning) return;
    std::lock_guard lock(g_mutex);
    g_warnings.emplace_back(text);
}

}  // namespace

ConsoleCapture::ConsoleCapture()
{
    {
        std::lock_guard lock(g_mutex);
        g_warnings.clear();
    }
    previous_ = SpewOutputFunc(Collect);
}

ConsoleCapture::~ConsoleCapture()
{
    SpewOutputFunc(previous_);
}

std::vector<std::string> ConsoleCapture::Warnings() const
{
    std::lock_guard lock(g_mutex);
    return g_warnings;
}

int ConsoleCapture::Count(const std::string& text) const
{
    // Counts on a copy, so the mutex is not held while comparing.
    const auto warnings = Warnings();
    return static_cast<int>(std::count(warnings.begin(), warnings.end(), text));
}

}  // namespace encoder_test
