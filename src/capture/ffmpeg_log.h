#pragma once
// Why an FFmpeg call failed, in the console line a player reads: FFmpeg explains a failure only in its
// log, which goes to standard error, and that is seen nowhere inside the game.
//
// FFmpeg has one log callback per process and no way to read which one is in place. The capture puts
// its own there while a call of the capture may fail (FfmpegCallLog), and keeps it until the library
// unloads (RemoveFfmpegLog): swapping callbacks around every call would race with every other thread
// that logs. The callback hands every line on to FFmpeg's default callback, so FFmpeg's output on
// standard error stays as it was; a callback another part of the process had installed before cannot
// be read, so it cannot be chained, and is replaced. One installed after ours stays: ours is only
// taken out while it is still the one in place.
//
// A call's lines are told apart by thread: the callback keeps an error line for the thread that logged
// it, while that thread has an FfmpegCallLog open. Lines FFmpeg logs on its own worker threads for a
// call belong to no caller and are only printed.
#include <string>

namespace kv::capture {

// For the scope of one FFmpeg call (or a few) on this thread: collects the last error line FFmpeg logs
// on it, and tells why a call failed.
class FfmpegCallLog {
public:
    FfmpegCallLog();
    ~FfmpegCallLog();
    FfmpegCallLog(const FfmpegCallLog&) = delete;
    FfmpegCallLog& operator=(const FfmpegCallLog&) = delete;

    // The reason of a call that returned `error`: av_strerror's text, then, in brackets, the last error
    // line FFmpeg logged on this thread since this log opened, if there was one.
    std::string Reason(int error) const;

private:
    std::size_t slot_;  // where the callback keeps this thread's line; kNoSlot when all were taken
};

// av_strerror's text of an FFmpeg error code.
std::string FfmpegErrorText(int error);

// Puts FFmpeg's default callback back if the capture's is still in place, and returns once no thread
// is inside the capture's callback any more. For the library's unload: FFmpeg may stay loaded after it.
void RemoveFfmpegLog();

}  // namespace kv::capture
