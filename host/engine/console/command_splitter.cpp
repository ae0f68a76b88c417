#include "engine/console/command_splitter.h"

#include <algorithm>
#include <cctype>

namespace kv::host {

namespace {

bool IsBlank(std::string_view piece)
{
    return std::all_of(piece.begin(), piece.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
}

}  // namespace

std::vector<std::string_view> SplitCommands(std::string_view text)
{
    std::vector<std::string_view> commands;
    bool quoted = false;
    std::size_t start = 0;
    auto take = [&](std::size_t end) {
        std::string_view piece = text.substr(start, end - start);
        if (!IsBlank(piece)) commands.push_back(piece);
        start = end + 1;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"')
            quoted = !quoted;
        else if (c == '\n' || (c == ';' && !quoted))
            take(i);  // a line break ends a command even inside an open quote, as the engine's buffer does
        if (c == '\n') quoted = false;
    }
    take(text.size());
    return commands;
}

}  // namespace kv::host
