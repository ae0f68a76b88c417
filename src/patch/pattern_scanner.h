#pragma once
// Finds code and data inside a loaded module by byte pattern, for the places no interface leads to.
//
// Pattern text: tokens separated by any characters other than hexadecimal digits and '?' (in practice
// blanks). A token is exactly two characters: two hexadecimal digits (either case) for a byte value,
// or "??" for any byte. Example: "48 8B 0D ?? ?? ?? ?? E8".
// A text that breaks this grammar is refused as a whole rather than guessed at: a lone digit or '?'
// ("4 8B", "48 8"), three or more token characters in a row ("488B", "48??"), or a digit mixed with
// '?' ("4?"). The parser looks at most one character past a token's start before checking for the
// terminating zero, so no text, however broken, makes it read past its end.
#include <cstddef>
#include <cstdint>

namespace kv::patch {

// Parsed pattern: byte values 0-255, -1 for a wildcard. It lives on the caller's stack.
struct ParsedPattern {
    static constexpr int kCapacity = 256;
    std::int16_t values[kCapacity];
    std::int16_t count;
};

// The first address in the image of the loaded module `moduleName` (as GetModuleHandleA takes it)
// that matches `pattern`, plus `offset`. With a non-zero `addend`, the four bytes at that address are
// read as a signed 32-bit displacement d and the result is address + addend + d (addend 4 resolves an
// instruction-relative operand that ends its instruction). Null when the module is not loaded, its
// bounds are unknown, the pattern is refused or absent, or the four displacement bytes would lie
// past the image's end. The address the displacement leads to is not checked.
// Never loads a module and never reads a byte outside the module's image.
std::uint8_t* FindPattern(const char* moduleName, const char* pattern, std::uint8_t offset, std::uint32_t addend);

// Fills `table` from `text`. False, with an empty table, for a text that breaks the grammar or holds
// more than ParsedPattern::kCapacity tokens.
bool ParsePattern(const char* text, ParsedPattern& table);

// True when the table's count bytes at `position` satisfy every value of the table; a value outside
// 0-255 other than -1 never matches. An empty table matches anywhere.
bool MatchPattern(const std::uint8_t* position, const ParsedPattern& table);

// The lowest position in [base, base + size) where the whole pattern lies inside the range and
// matches, or null. Reads no byte outside the range.
const std::uint8_t* ScanPattern(const std::uint8_t* base, std::size_t size, const ParsedPattern& table);

bool IsHexDigit(char character);

}  // namespace kv::patch
