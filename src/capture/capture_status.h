#pragma once
// How the capture reports a failure. A step that can fail returns a CaptureStatus: success, or the
// console line that tells the user what failed ("[Recorder] [NV12] ERROR: ...\n"). Steps print nothing;
// the capture's public call that started them (Init, Start, the capture of a present, Stop) prints the
// line once, with Report, and decides what the failure costs: no recording, or a recording stopped.
// A failure is printed where it happened in the order of events, since nothing runs between the step
// that failed and the public call that reports it.
#include <string>

#include "tier0/dbg.h"

namespace kv::capture {

class [[nodiscard]] CaptureStatus {
public:
    // Success.
    CaptureStatus() = default;
    // A failure with its console line, formatted like printf; the line ends in its own line break.
    static CaptureStatus Failed(const char* format, ...) KV_PRINTF_FORMAT(1, 2);
    // A failure with nothing to print: a request the state rules out (a second encoder while one is
    // open, a frame of no size), which only a slip of the caller makes, or a failure the console was
    // already told of.
    static CaptureStatus Refused();

    bool Ok() const { return !failed_; }
    explicit operator bool() const { return Ok(); }
    // The console line of a failure; empty on success.
    const std::string& Text() const { return text_; }
    // Prints a failure's line, if it has one, as a console warning; returns Ok().
    bool Report() const;

private:
    bool failed_ = false;
    std::string text_;
};

}  // namespace kv::capture
