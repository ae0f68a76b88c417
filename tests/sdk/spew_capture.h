#pragma once
// Captures tier0 console output for the duration of a test.
#include <optional>
#include <string>
#include <vector>

#include "tier0/dbg.h"

struct SpewRecord {
    SpewChannel channel;
    std::optional<Color> color;
    std::string text;
    bool operator==(const SpewRecord&) const = default;
};

class SpewCapture {
public:
    SpewCapture() : m_previous(SpewOutputFunc(&Record)) { Records().clear(); }
    ~SpewCapture() { SpewOutputFunc(m_previous); }
    SpewCapture(const SpewCapture&) = delete;
    SpewCapture& operator=(const SpewCapture&) = delete;

    static std::vector<SpewRecord>& Records()
    {
        static std::vector<SpewRecord> records;
        return records;
    }

private:
    static void Record(SpewChannel channel, const Color* color, const char* text)
    {
        Records().push_back({channel, color ? std::optional<Color>(*color) : std::nullopt, text});
    }

    SpewOutputFunc_t m_previous;
};
