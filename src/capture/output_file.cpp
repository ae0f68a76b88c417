#include "capture/output_file.h"

#include <atomic>
#include <cstdint>
#include <system_error>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

namespace kv::capture {

namespace {

constexpr std::string_view kFileProtocol = "file:";
constexpr std::string_view kTemporarySuffix = ".part";
// Names taken by earlier files are skipped; past this many the last one tried is used.
constexpr int kTemporaryNameTries = 1000;

std::atomic<std::uint32_t> g_TemporaryNamesGiven{0};

std::uint32_t ProcessId()
{
#ifdef _WIN32
    return static_cast<std::uint32_t>(_getpid());
#else
    return static_cast<std::uint32_t>(getpid());
#endif
}

// The length of the UTF-8 sequence that `lead` starts, 0 for a byte that starts none; `low` and `high`
// bound its second byte, which rules out overlong forms, surrogates and code points beyond U+10FFFF.
std::size_t SequenceLength(unsigned char lead, unsigned char& low, unsigned char& high)
{
    low = 0x80;
    high = 0xBF;
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

bool Exists(const std::string& url)
{
    const std::optional<std::filesystem::path> path = FilePathOf(url);
    std::error_code error;
    return path && std::filesystem::exists(*path, error);
}

}  // namespace

bool IsUtf8(std::string_view text)
{
    for (std::size_t at = 0; at < text.size();) {
        unsigned char low = 0;
        unsigned char high = 0;
        const std::size_t length = SequenceLength(static_cast<unsigned char>(text[at]), low, high);
        if (length == 0 || text.size() - at < length) return false;
        for (std::size_t i = 1; i < length; ++i) {
            const auto byte = static_cast<unsigned char>(text[at + i]);
            if (byte < (i == 1 ? low : 0x80) || byte > (i == 1 ? high : 0xBF)) return false;
        }
        at += length;
    }
    return true;
}

std::size_t Utf16Length(std::string_view text)
{
    std::size_t units = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Every sequence's first byte counts one unit; a four-byte sequence is a surrogate pair.
        if ((byte & 0xC0) != 0x80) ++units;
        if (byte >= 0xF0) ++units;
    }
    return units;
}

std::string TemporaryPathFor(std::string_view path)
{
    const std::string prefix = std::string(path) + "." + std::to_string(ProcessId()) + "-";
    std::string temporary;
    for (int tries = 0; tries < kTemporaryNameTries; ++tries) {
        temporary = prefix + std::to_string(++g_TemporaryNamesGiven) + std::string(kTemporarySuffix);
        if (!Exists(temporary)) break;
    }
    return temporary;
}

std::optional<std::filesystem::path> FilePathOf(std::string_view url)
{
    if (url.starts_with(kFileProtocol)) url.remove_prefix(kFileProtocol.size());
    // The library converts to UTF-16 on Windows and throws for what it cannot convert: only UTF-8 text,
    // which FFmpeg's names are, gets that far. A narrow path would be read in the ANSI code page there.
    if (!IsUtf8(url)) return std::nullopt;
    return std::filesystem::path(std::u8string(url.begin(), url.end()));
}

CaptureStatus PublishOutput(const std::string& temporary, const std::string& url)
{
    const std::optional<std::filesystem::path> from = FilePathOf(temporary);
    const std::optional<std::filesystem::path> to = FilePathOf(url);
    std::error_code error = std::make_error_code(std::errc::illegal_byte_sequence);
    if (from && to) std::filesystem::rename(*from, *to, error);
    if (!error) return {};
    // The recording itself is complete: it stays where it is for the player to rescue.
    return CaptureStatus::Failed("[Recorder] [MP4] ERROR: could not replace %s: %s; the recording stays in %s\n",
                                 url.c_str(), error.message().c_str(), temporary.c_str());
}

CaptureStatus OutputNotOpened(const std::string& url)
{
    return CaptureStatus::Failed("[Recorder] [MP4] ERROR: Could not open %s\n", url.c_str());
}

void DiscardOutput(std::string_view url)
{
    const std::optional<std::filesystem::path> path = FilePathOf(url);
    std::error_code ignored;  // nothing to remove when the file was never made
    if (path) std::filesystem::remove(*path, ignored);
}

}  // namespace kv::capture
