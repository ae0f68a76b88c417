#pragma once
// Collects what the code under test prints with ConWarning (and the other console channels) while an
// instance is alive.
#include <string>
#include <vector>

#include "tier0/dbg.h"

namespace encoder_test {

class ConsoleCapture {
public:
    ConsoleCapture();
    ~ConsoleCapture();
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;

    std::vector<std::string> Warnings() const;  // ConWarning texts, in order
    int Count(const std::string& text) const;  // ConWarning texts equal to `text`

private:
    SpewOutputFunc_t previous_;
};

}  // namespace encoder_test
