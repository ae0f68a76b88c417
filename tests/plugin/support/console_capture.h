#pragma once
#include <string>
#include <vector>

#include "tier0/dbg.h"

// Records every console write (channel, colour, text) for the lifetime of the object.
struct ConsoleWrite {
    SpewChannel channel;
    bool hasColor;
    Color color;
    std::string text;
};

class ConsoleCapture {
public:
    ConsoleCapture();
    ~ConsoleCapture();
    const std::vector<ConsoleWrite>& Writes() const;
    // All texts joined, for assertions on the whole report.
    std::string Text() const;

private:
    SpewOutputFunc_t previous_;
};
