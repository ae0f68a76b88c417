#pragma once
// Collects every console write (channel, colour, text) made while an instance is alive, from whatever
// thread writes it. One instance at a time: a new one starts empty.
#include <optional>
#include <string>
#include <vector>

#include "spew_channels.h"

namespace kv::test {

struct ConsoleWrite {
    sdk::SpewChannel channel;
    std::optional<Color> color;  // only ConColorMsg has one
    std::string text;
    bool operator==(const ConsoleWrite&) const = default;
};

class ConsoleCapture {
public:
    ConsoleCapture();
    ~ConsoleCapture();
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;

    std::vector<ConsoleWrite> Writes() const;
    // Every text joined, for assertions on a whole report.
    std::string Text() const;
    // The texts written on one channel, in order.
    std::vector<std::string> Texts(sdk::SpewChannel channel) const;
    std::vector<std::string> Warnings() const { return Texts(sdk::SpewChannel::ConWarning); }
    // How often exactly `text` was written with ConWarning.
    int Count(const std::string& text) const;

private:
    sdk::SpewChannelSink_t previous_;
};

}  // namespace kv::test
