#include "patch/pattern_scanner.h"

#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <iterator>

#include "os/windows_api.h"
#include "patch/byte_frequency.h"

// The scan reads a module's image whole, including bytes no object of this program owns: padding,
// and the red zones AddressSanitizer puts between the globals of an instrumented module. Those reads
// are deliberate and never leave the image, so the sanitizer is told to let them pass.
#if defined(_MSC_VER) && !defined(__clang__)
#define KV_READS_WHOLE_IMAGE __declspec(no_sanitize_address)
#else
#define KV_READS_WHOLE_IMAGE __attribute__((no_sanitize("address")))
#endif

namespace kv::patch {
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

// The literal bytes looked for first: the rarest by kByteCommonness, and the rarest at another offset
// (-1 when the pattern has fewer literal bytes). Candidates must hold both, so even a pattern made of
// common bytes (48 8B ... 48 89) leaves few to check: their rates multiply.
struct Anchor {
    int first = -1;
    int second = -1;
};

Anchor ChooseAnchor(const ParsedPattern& table)
{
    const auto commonness = [&](int k) { return kByteCommonness[static_cast<std::uint8_t>(table.values[k])]; };
    Anchor anchor;
    for (int k = 0; k < table.count; ++k) {
        if (table.values[k] == kWildcard) continue;
        if (anchor.first < 0 || commonness(k) < commonness(anchor.first)) {
            anchor.second = anchor.first;
            anchor.first = k;
        } else if (anchor.second < 0 || commonness(k) < commonness(anchor.second)) {
            anchor.second = k;
        }
    }
    return anchor;
}

// Positions s in [at, last] are candidates when s[offset] == value, and s[second] == secondValue if
// `second` is not negative; MatchPattern decides. The first matching position, or null. Sixteen
// candidates at a time, twice per round; never reads past last + table.count.
class CandidateScan {
public:
    CandidateScan(const ParsedPattern& table, Anchor anchor)
        : table_(table), first_(anchor.first), second_(anchor.second < 0 ? anchor.first : anchor.second),
          firstValue_(_mm_set1_epi8(static_cast<char>(table.values[first_]))),
          secondValue_(_mm_set1_epi8(static_cast<char>(table.values[second_])))
    {}

    KV_READS_WHOLE_IMAGE const std::uint8_t* Run(const std::uint8_t* at, const std::uint8_t* last) const
    {
        for (; last - at >= 31; at += 32) {
            const std::uint32_t candidates = Candidates(at) | Candidates(at + 16) << 16;
            if (candidates == 0) continue;
            if (const std::uint8_t* match = FirstMatch(at, candidates)) return match;
        }
        for (; at <= last; ++at) {
            if (at[first_] == table_.values[first_] && at[second_] == table_.values[second_] &&
                MatchPattern(at, table_))
                return at;
        }
        return nullptr;
    }

private:
    KV_READS_WHOLE_IMAGE std::uint32_t Candidates(const std::uint8_t* at) const
    {
        const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + first_));
        const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + second_));
        const __m128i both = _mm_and_si128(_mm_cmpeq_epi8(first, firstValue_), _mm_cmpeq_epi8(second, secondValue_));
        return static_cast<std::uint32_t>(_mm_movemask_epi8(both));
    }

    const std::uint8_t* FirstMatch(const std::uint8_t* at, std::uint32_t candidates) const
    {
        for (; candidates != 0; candidates &= candidates - 1) {
            const std::uint8_t* start = at + std::countr_zero(candidates);
            if (MatchPattern(start, table_)) return start;
        }
        return nullptr;
    }

    const ParsedPattern& table_;
    int first_;
    int second_;
    __m128i firstValue_;
    __m128i secondValue_;
};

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
    const Anchor anchor = ChooseAnchor(table);
    if (anchor.first < 0) return base;  // only wildcards: the first position matches
    // Every match holds the anchor bytes at fixed distances from its start, and candidates are visited
    // in increasing order, so the first one that matches is the first match.
    return CandidateScan(table, anchor).Run(base, base + (size - count));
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

}  // namespace kv::patch
