/*
 * Builds the failure values of CaptureStatus and prints them: Failed formats its console line,
 * Refused carries none, and Report prints only a failure that has a line.
 */
#include "capture/capture_status.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace kv::capture {

CaptureStatus CaptureStatus::Failed(const char* format, ...)
{
    CaptureStatus status;
    status.failed_ = true;
    va_list args;
    va_start(args, format);
    va_list measure;
    va_copy(measure, args);
    // This first pass only measures, on a copy, because a va_list is walked once and the second
    // pass needs the original; with a zero or negative length the failure has no text.
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length > 0) {
        std::vector<char> text(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(text.data(), text.size(), format, args);
        status.text_.assign(text.data(), static_cast<std::size_t>(length));
    }
    va_end(args);
    return status;
}

CaptureStatus CaptureStatus::Refused()
{
    CaptureStatus status;
    status.failed_ = true;
    return status;
}

bool CaptureStatus::Report() const
{
    if (failed_ && !text_.empty()) ConWarning("%s", text_.c_str());
    return !failed_;
}

}  // namespace kv::capture
