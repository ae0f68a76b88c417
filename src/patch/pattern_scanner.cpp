#include "patch/pattern_scanner.h"

#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <iterator>

#include "os/windows_api.h"

// The scan reads a module's image whole, including bytes no object of this program owns: padding,
// and the red zones AddressSanitizer puts between the globals of an instrumented module. Those reads
// are deliberate and never leave the image, so the sanitizer is told to let them pass.
#if defined(_MSC_VER) && !defined(__clang__)
#define KV_READS_WHOLE_IMAGE __declspec(no_sanitize_address)
#else
#define KV_READS_WHOLE_IMAGE __attribute__((no_sanitize("address")))
#endif

namespace {

constexpr std::int16_t kWildcard = -1;

bool IsTokenCharacter(char character)
{
    return IsHexDigit(character) || character == '?';
}

int HexValue(char digit)
{
    if (digit >= '0' && digit <= '9') return digit - '0';
    if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
    return digit - 'A' + 10;
}

bool Refuse(ParsedPattern& table)
{
    table.count = 0;
    return false;
}

// Index of the literal byte to search for first, or -1 when the pattern has none.
int AnchorIndex(const ParsedPattern& table)
{
    for (int k = 0; k < table.count; ++k)
        if (table.values[k] != kWildcard) return k;
    return -1;
}

// The first byte equal to `value` in [at, end), or null; sixteen bytes at a time, never reading past
// `end`. (memchr would do, but sanitizers check its whole range.)
KV_READS_WHOLE_IMAGE const std::uint8_t* FindByte(const std::uint8_t* at, const std::uint8_t* end, std::uint8_t value)
{
    const __m128i wanted = _mm_set1_epi8(static_cast<char>(value));
    for (; end - at >= 16; at += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const auto equal = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, wanted)));
        if (equal != 0) return at + std::countr_zero(equal);
    }
    for (; at < end; ++at)
        if (*at == value) return at;
    return nullptr;
}

// The little-endian signed 32-bit value at `at`.
KV_READS_WHOLE_IMAGE std::int32_t ReadDisplacement(const std::uint8_t* at)
{
    const std::uint32_t bits = at[0] | at[1] << 8 | at[2] << 16 | static_cast<std::uint32_t>(at[3]) << 24;
    return static_cast<std::int32_t>(bits);
}

bool CanEverMatch(const ParsedPattern& table)
{
    if (table.count > ParsedPattern::kCapacity) return false;
    return std::all_of(table.values, table.values + std::max<int>(table.count, 0),
                       [](std::int16_t value) { return value >= kWildcard && value <= 0xFF; });
}

}  // namespace

bool IsHexDigit(char character)
{
    return (character >= '0' && character <= '9') || (character >= 'A' && character <= 'F') ||
        (character >= 'a' && character <= 'f');
}

bool ParsePattern(const char* text, ParsedPattern& table)
{
    std::fill(std::begin(table.values), std::end(table.values), 0);
    table.count = 0;
    const char* at = text;
    while (*at != '\0') {
        if (!IsTokenCharacter(*at)) {
            ++at;
            continue;
        }
        // at[1] exists because at[0] is not the terminator, and at[2] is looked at only once at[1]
        // is known to be a token character, so the terminator is never passed.
        const char first = at[0];
        const char second = at[1];
        if (!IsTokenCharacter(second) || IsTokenCharacter(at[2])) return Refuse(table);
        std::int16_t value;
        if (first == '?' && second == '?')
            value = kWildcard;
        else if (IsHexDigit(first) && IsHexDigit(second))
            value = static_cast<std::int16_t>(HexValue(first) * 16 + HexValue(second));
        else
            return Refuse(table);
        if (table.count == ParsedPattern::kCapacity) return Refuse(table);
        table.values[table.count++] = value;
        at += 2;
    }
    return true;
}

KV_READS_WHOLE_IMAGE bool MatchPattern(const std::uint8_t* position, const ParsedPattern& table)
{
    if (table.count > ParsedPattern::kCapacity) return false;
    for (int k = 0; k < table.count; ++k) {
        const std::int16_t value = table.values[k];
        if (value != kWildcard && value != position[k]) return false;
    }
    return true;
}

const std::uint8_t* ScanPattern(const std::uint8_t* base, std::size_t size, const ParsedPattern& table)
{
    const std::size_t count = std::max<int>(table.count, 0);
    if (count > size || !CanEverMatch(table)) return nullptr;
    const int anchor = AnchorIndex(table);
    if (anchor < 0) return base;  // only wildcards: the first position matches

    // Every match holds the anchor byte at the same distance from its start, so visiting the anchor's
    // occurrences in increasing order finds the same first match as trying every position.
    const auto value = static_cast<std::uint8_t>(table.values[anchor]);
    const std::uint8_t* candidate = base + anchor;
    const std::uint8_t* const candidatesEnd = base + (size - count) + anchor + 1;
    while (candidate < candidatesEnd) {
        candidate = FindByte(candidate, candidatesEnd, value);
        if (candidate == nullptr) return nullptr;
        const std::uint8_t* start = candidate - anchor;
        if (MatchPattern(start, table)) return start;
        ++candidate;
    }
    return nullptr;
}

std::uint8_t* FindPattern(const char* moduleName, const char* pattern, std::uint8_t offset, std::uint32_t addend)
{
    const HMODULE module = GetModuleHandleA(moduleName);
    if (module == nullptr) return nullptr;
    MODULEINFO image{};
    if (!K32GetModuleInformation(GetCurrentProcess(), module, &image, sizeof(image))) return nullptr;
    ParsedPattern table;
    if (!ParsePattern(pattern, table)) return nullptr;

    const auto* base = static_cast<const std::uint8_t*>(image.lpBaseOfDll);
    const std::size_t size = image.SizeOfImage;
    const std::uint8_t* match = ScanPattern(base, size, table);
    if (match == nullptr) return nullptr;

    const std::size_t at = static_cast<std::size_t>(match - base) + offset;
    const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(base) + at;
    if (addend == 0) return reinterpret_cast<std::uint8_t*>(address);

    // The displacement is read only where the image has it: a pattern that does not cover it gives null
    // rather than a read past the module.
    if (at > size || size - at < sizeof(std::int32_t)) return nullptr;
    const std::int32_t displacement = ReadDisplacement(base + at);
    return reinterpret_cast<std::uint8_t*>(address + addend + static_cast<std::intptr_t>(displacement));
}
