/*
 * Splits a command's line again and turns console text into a 32-bit integer clamped to its range,
 * for the recorder's commands.
 */
#include "recorder/console_args.h"

#include <cstdint>
#include <cstdlib>
#include <limits>

namespace kv::recorder {

CCommand ReTokenize(const CCommand& command)
{
    static const sdk::CharacterSet noBreaks("");
    CCommand result;
    result.Tokenize(command.GetCommandString(), &noBreaks);
    return result;
}

int ToInt(const char* text)
{
    const long long value = std::strtoll(text, nullptr, 10);
    // The value is clamped after converting to long long, so "3000000000" gives 2147483647 rather
    // than a wrapped number.
    if (value > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    if (value < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
    return static_cast<int>(value);
}

}  // namespace kv::recorder
