#include "capture/output_check.h"

#include <string>

extern "C" {
#include <libavformat/avio.h>
}

#include "capture/frame_timing.h"
#include "capture/output_file.h"

namespace kv::capture {

namespace {

CaptureStatus CheckOutput(const std::string& url)
{
    // A file already there is replaced only once the new recording is complete; until then it stays
    // untouched. It must be one that may be replaced.
    if (const int access = avio_check(url.c_str(), AVIO_FLAG_WRITE); access >= 0 && !(access & AVIO_FLAG_WRITE))
        return OutputNotOpened(url);
    // The recording is written under a temporary name beside it first: such a file must be possible. The
    // one tried is a name of its own, so no other recording's file is touched.
    const std::string temporary = TemporaryPathFor(url);
    AVIOContext* probe = nullptr;
    if (avio_open(&probe, temporary.c_str(), AVIO_FLAG_WRITE) < 0) return OutputNotOpened(url);
    avio_closep(&probe);
    DiscardOutput(temporary);
    return {};
}

}  // namespace

bool CanCreateOutput(const char* path)
{
    return CheckOutput(EnsureExtension(path, ".mp4")).Report();
}

}  // namespace kv::capture
