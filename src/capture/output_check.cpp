#include "capture/output_check.h"

#include <string>

extern "C" {
#include <libavformat/avio.h>
}

#include "capture/frame_timing.h"
#include "capture/output_file.h"
#include "tier0/dbg.h"

namespace kv::capture {

namespace {

// The MP4 writer's words for a file FFmpeg cannot open for writing.
void ReportOutputNotOpened(const std::string& url)
{
    ConWarning("[Recorder] [MP4] ERROR: Could not open %s\n", url.c_str());
}

}  // namespace

bool CanCreateOutput(const char* path)
{
    const std::string url = EnsureExtension(path, ".mp4");
    // A file already there is replaced only once the new recording is complete; until then it stays
    // untouched. It must be one that may be replaced.
    if (const int access = avio_check(url.c_str(), AVIO_FLAG_WRITE); access >= 0 && !(access & AVIO_FLAG_WRITE)) {
        ReportOutputNotOpened(url);
        return false;
    }
    // The recording is written under its partial name first: that file must be possible.
    AVIOContext* probe = nullptr;
    if (avio_open(&probe, PartialOutputPath(url).c_str(), AVIO_FLAG_WRITE) < 0) {
        ReportOutputNotOpened(url);
        return false;
    }
    avio_closep(&probe);
    DiscardPartialOutput(url);
    return true;
}

}  // namespace kv::capture
