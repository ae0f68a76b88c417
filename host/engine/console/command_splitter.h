#pragma once
// The engine's command buffer splits console text into single commands before tokenizing each.
#include <string_view>
#include <vector>

namespace kv::host {

// Splits console text at ';' and line breaks that stand outside double quotes. Pieces that hold
// nothing but white space are dropped; the others are returned as they stand (not trimmed), so the
// tokenizer sees exactly what was typed. A quote left open runs to the end of the text.
std::vector<std::string_view> SplitCommands(std::string_view text);

}  // namespace kv::host
