/*
 * Puts a static sink in place as the tier0 spew output while a capture object lives, and puts the
 * previous output back when it is destroyed. The sink reaches the live object's vector through a
 * static pointer, formats each write as the host console does and drops its final character.
 */
#pragma once
// Collects every tier0 console write while alive, formatted as the host's console shows it.
#include <string>
#include <vector>

#include "engine/console/console_output.h"

class SpewCapture {
public:
    SpewCapture()
    {
        m_previous = SpewOutputFunc(&Sink);
        s_lines = &m_lines;
    }
    ~SpewCapture()
    {
        SpewOutputFunc(m_previous);
        s_lines = nullptr;
    }
    SpewCapture(const SpewCapture&) = delete;
    SpewCapture& operator=(const SpewCapture&) = delete;

    const std::vector<std::string>& Lines() const { return m_lines; }

private:
    static void Sink(SpewChannel channel, const Color* color, const char* text)
    {
        // Writes that arrive while no capture is live are ignored, because s_lines is null then.
        if (s_lines) {
            std::string line = host::FormatConsoleWrite(channel, color, text);
            line.pop_back();
            s_lines->push_back(line);
        }
    }

    static inline std::vector<std::string>* s_lines = nullptr;
    std::vector<std::string> m_lines;
    SpewOutputFunc_t m_previous = nullptr;
};
