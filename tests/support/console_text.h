#pragma once
// Text as the host's exact console log shows it: each write on one line, so a backslash (Windows'
// path separator) is doubled, as a line feed is written "\n".
#include <string>
#include <string_view>

namespace kv::test {

inline std::string AsLogged(std::string_view text)
{
    std::string logged;
    for (const char c : text) {
        if (c == '\n')
            logged += "\\n";
        else if (c == '\\')
            logged += "\\\\";
        else
            logged += c;
    }
    return logged;
}

}  // namespace kv::test
