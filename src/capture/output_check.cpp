#include "capture/output_check.h"

#include <filesystem>
#include <string>
#include <string_view>

extern "C" {
#include <libavformat/avio.h>
}

#include "capture/frame_timing.h"
#include "tier0/dbg.h"

namespace kv::capture {

namespace {

constexpr const char* kFileProtocol = "file:";

// The MP4 writer's words for a file FFmpeg cannot open for writing.
void ReportOutputNotOpened(const std::string& url)
{
    ConWarning("[Recorder] [MP4] ERROR: Could not open %s\n", url.c_str());
}

}  // namespace

bool CanCreateOutput(const char* path)
{
    const std::string url = EnsureExtension(path, ".mp4");
    // A file already there is replaced only when the recording starts; until then it stays untouched.
    if (const int access = avio_check(url.c_str(), AVIO_FLAG_WRITE); access >= 0) {
        if (access & AVIO_FLAG_WRITE) return true;
        ReportOutputNotOpened(url);
        return false;
    }
    AVIOContext* probe = nullptr;
    if (avio_open(&probe, url.c_str(), AVIO_FLAG_WRITE) < 0) {
        ReportOutputNotOpened(url);
        return false;
    }
    avio_closep(&probe);
    // FFmpeg's file access takes a plain path as it is, and one with "file:" in front as the rest.
    const std::string_view file = std::string_view(url).starts_with(kFileProtocol)
        ? std::string_view(url).substr(std::char_traits<char>::length(kFileProtocol))
        : std::string_view(url);
    std::error_code error;
    std::filesystem::remove(std::filesystem::path(file), error);
    return true;
}

}  // namespace kv::capture
