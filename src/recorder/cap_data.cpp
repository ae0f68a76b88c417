#include "recorder/cap_data.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>

#include "capture/output_file.h"
#include "cdll_int.h"
#include "icliententitylist.h"
#include "plugin/interfaces.h"
#include "tier0/dbg.h"

namespace kv::recorder {

using plugin::g_EngineClient;
using plugin::g_EntityList;

namespace {

// A line needs at most this much unless coordinates reach about 1e22, far outside any game world.
constexpr std::size_t kLineBuffer = 96;
constexpr std::size_t kReservedPerSample = 40;
// A recording's lines stay below 150 characters even at the largest float coordinates; a longer line,
// or a file without line breaks, is something else.
constexpr std::size_t kLongestLineRead = 4096;

bool TakeDigits(std::string_view& text)
{
    const std::size_t count = std::min(text.find_first_not_of("0123456789"), text.size());
    text.remove_prefix(count);
    return count > 0;
}

void TakeMinus(std::string_view& text)
{
    if (text.starts_with('-')) text.remove_prefix(1);
}

bool TakeCoordinate(std::string_view& text)
{
    if (!text.starts_with(' ')) return false;
    text.remove_prefix(1);
    TakeMinus(text);
    for (const std::string_view word : {"nan", "inf"}) {
        if (text.starts_with(word)) {
            text.remove_prefix(word.size());
            return true;
        }
    }
    if (!TakeDigits(text) || !text.starts_with('.')) return false;
    text.remove_prefix(1);
    const std::string_view decimals = text.substr(0, 2);
    return decimals.size() == 2 && TakeDigits(text) && text.data() == decimals.data() + 2;
}

bool HoldsOnlyCapData(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    char line[kLongestLineRead];
    while (file.getline(line, sizeof(line))) {
        // gcount counts the line feed too, unless the file ended first.
        const auto length = static_cast<std::size_t>(file.gcount()) - (file.eof() ? 0 : 1);
        if (!IsCapDataLine({line, length})) return false;
    }
    return file.eof() && !file.bad();
}

const std::uint8_t* EntityBytes(int index)
{
    return reinterpret_cast<const std::uint8_t*>(g_EntityList->GetClientEntity(index));
}

int FormatLine(char* out, std::size_t size, const CapSample& sample)
{
    return std::snprintf(out, size, "%d %.2f %.2f %.2f\n", sample.tick, static_cast<double>(sample.x),
                         static_cast<double>(sample.y), static_cast<double>(sample.z));
}

void AppendLine(std::string& text, const CapSample& sample)
{
    char line[kLineBuffer];
    const int length = FormatLine(line, sizeof(line), sample);
    if (length < 0) return;
    const auto size = static_cast<std::size_t>(length);
    if (size < sizeof(line)) {
        text.append(line, size);
        return;
    }
    // Too long for the line buffer: formatted again at its full length rather than cut.
    const std::size_t at = text.size();
    text.resize(at + size + 1);
    FormatLine(text.data() + at, size + 1, sample);
    text.pop_back();
}

std::FILE* OpenForWriting(const std::filesystem::path& path)
{
#ifdef _WIN32
    return _wfopen(path.c_str(), L"wb");
#else
    return std::fopen(path.c_str(), "wb");
#endif
}

// Writes `text` to a new file `path`: empty when all of it reached the file, else why not.
std::string WriteWholeFile(const std::string& path, const std::string& text)
{
    const std::optional<std::filesystem::path> file = kv::capture::FilePathOf(path);
    if (!file) return "the name is not UTF-8 text";
    std::FILE* stream = OpenForWriting(*file);
    if (!stream) return std::strerror(errno);
    const bool written = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
    int error = written ? 0 : errno;
    // Buffered text reaches the disk only here, where a full disk shows as well.
    if (std::fclose(stream) != 0 && error == 0) error = errno;
    if (!written && error == 0) error = EIO;
    return error == 0 ? "" : std::strerror(error);
}

// Gives the complete file `from` the name `to`, replacing an earlier file of that name in one step:
// empty when done, else why not.
std::string RenameFile(const std::string& from, const std::string& to)
{
    const std::optional<std::filesystem::path> source = kv::capture::FilePathOf(from);
    const std::optional<std::filesystem::path> target = kv::capture::FilePathOf(to);
    if (!source || !target) return "the name is not UTF-8 text";
    std::error_code error;
    std::filesystem::rename(*source, *target, error);
    return error ? error.message() : "";
}

void RemoveFile(const std::string& path)
{
    const std::optional<std::filesystem::path> file = kv::capture::FilePathOf(path);
    std::error_code ignored;  // nothing to remove when the file was never made
    if (file) std::filesystem::remove(*file, ignored);
}

}  // namespace

const float* GetSpectatedOrigin()
{
    const std::uint8_t* local = EntityBytes(g_EngineClient->GetLocalPlayer());
    if (!local) return nullptr;
    std::uint32_t handle;
    std::memcpy(&handle, local + kObserverTargetOffset, sizeof(handle));
    const std::uint8_t* target = EntityBytes(static_cast<int>(handle & kEntityIndexMask));
    return target ? reinterpret_cast<const float*>(target + kEntityOriginOffset) : nullptr;
}

CapSample TakeSample()
{
    CapSample sample{g_EngineClient->GetDemoPlaybackTick(), 0.0f, 0.0f, 0.0f};
    if (const float* origin = GetSpectatedOrigin()) {
        sample.x = origin[0];
        sample.y = origin[1];
        sample.z = origin[2];
    }
    return sample;
}

bool IsCapDataLine(std::string_view line)
{
    TakeMinus(line);
    if (!TakeDigits(line)) return false;
    for (int i = 0; i < 3; ++i)
        if (!TakeCoordinate(line)) return false;
    return line.empty();
}

bool MayReplaceCapData(const std::string& path)
{
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::symlink_status(path, error);
    if (status.type() == std::filesystem::file_type::not_found) return true;
    // A link, a folder or a device is never a recording's own file, whatever it leads to.
    if (status.type() == std::filesystem::file_type::regular && HoldsOnlyCapData(path)) return true;
    ConWarning("Not replacing %s: it is not the capture data of a recording!\n", path.c_str());
    return false;
}

std::string FormatCapData(const std::vector<CapSample>& samples)
{
    std::string text;
    text.reserve(samples.size() * kReservedPerSample);
    for (const CapSample& sample : samples) AppendLine(text, sample);
    return text;
}

bool WriteCapData(const std::string& path, const std::vector<CapSample>& samples)
{
    const std::string text = FormatCapData(samples);
    const std::string temporary = kv::capture::TemporaryPathFor(path);
    std::string problem = WriteWholeFile(temporary, text);
    if (problem.empty()) problem = RenameFile(temporary, path);
    if (problem.empty()) return true;
    RemoveFile(temporary);
    ConWarning("Failed to write capdata to %s: %s\n", path.c_str(), problem.c_str());
    return false;
}

}  // namespace kv::recorder
