#include "capture/output_file.h"

#include <system_error>

namespace kv::capture {

namespace {

constexpr std::string_view kFileProtocol = "file:";
constexpr std::string_view kPartialSuffix = ".part";

}  // namespace

std::string PartialOutputPath(std::string_view url)
{
    return std::string(url) + std::string(kPartialSuffix);
}

std::filesystem::path FilePathOf(std::string_view url)
{
    if (url.starts_with(kFileProtocol)) url.remove_prefix(kFileProtocol.size());
    // FFmpeg's names are UTF-8, also on Windows, where a narrow path would be read in the ANSI code page.
    return std::filesystem::path(std::u8string(url.begin(), url.end()));
}

CaptureStatus PublishOutput(const std::string& url)
{
    std::error_code error;
    std::filesystem::rename(FilePathOf(PartialOutputPath(url)), FilePathOf(url), error);
    if (!error) return {};
    // The recording itself is complete: it stays where it is for the player to rescue.
    return CaptureStatus::Failed("[Recorder] [MP4] ERROR: could not replace %s: %s; the recording stays in %s\n",
                                 url.c_str(), error.message().c_str(), PartialOutputPath(url).c_str());
}

CaptureStatus OutputNotOpened(const std::string& url)
{
    return CaptureStatus::Failed("[Recorder] [MP4] ERROR: Could not open %s\n", url.c_str());
}

void DiscardPartialOutput(std::string_view url)
{
    std::error_code ignored;  // nothing to remove when the file was never made
    std::filesystem::remove(FilePathOf(PartialOutputPath(url)), ignored);
}

}  // namespace kv::capture
