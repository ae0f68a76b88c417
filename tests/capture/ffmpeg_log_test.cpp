// Why an FFmpeg call failed: av_strerror's text and the last error line FFmpeg logged for the call on
// the calling thread, taken from FFmpeg's process-wide log callback without losing FFmpeg's own output
// or a callback someone else installed later.
#include "capture/ffmpeg_log.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
}

using kv::capture::FfmpegCallLog;
using kv::capture::FfmpegErrorText;
using kv::capture::RemoveFfmpegLog;

namespace {

// A callback of another part of the process: keeps the error lines it is given.
std::vector<std::string> g_othersLines;
void OthersCallback(void*, int level, const char* format, va_list args)
{
    if (level > AV_LOG_ERROR) return;
    char text[256];
    std::vsnprintf(text, sizeof(text), format, args);
    g_othersLines.push_back(text);
}

class FfmpegLogTest : public testing::Test {
protected:
    void TearDown() override
    {
        RemoveFfmpegLog();
        av_log_set_callback(av_log_default_callback);
        g_othersLines.clear();
    }
};

TEST_F(FfmpegLogTest, AFailureNamesTheErrorAndTheLastErrorLineItsThreadLogged)
{
    av_log(nullptr, AV_LOG_ERROR, "logged before the call\n");
    const FfmpegCallLog log;
    EXPECT_EQ(log.Reason(AVERROR(ENOSYS)), FfmpegErrorText(AVERROR(ENOSYS))) << "nothing logged during the call";

    av_log(nullptr, AV_LOG_ERROR, "an earlier error\n");
    av_log(nullptr, AV_LOG_ERROR, "Device does not support %s", "the extension");
    av_log(nullptr, AV_LOG_ERROR, "!\n");  // a line logged in parts is one line
    av_log(nullptr, AV_LOG_WARNING, "only a warning\n");
    std::thread([] { av_log(nullptr, AV_LOG_ERROR, "another thread's error\n"); }).join();
    EXPECT_EQ(log.Reason(AVERROR(ENOSYS)),
              FfmpegErrorText(AVERROR(ENOSYS)) + " (Device does not support the extension!)");

    // A list FFmpeg gives to explain an error joins the error's line.
    av_log(nullptr, AV_LOG_ERROR, "Specified pixel format vulkan is not supported.\n");
    av_log(nullptr, AV_LOG_ERROR, "Supported pixel formats:\n");
    av_log(nullptr, AV_LOG_ERROR, "  yuv420p\n");
    av_log(nullptr, AV_LOG_ERROR, "  nv12\n");
    EXPECT_EQ(log.Reason(AVERROR(EINVAL)),
              FfmpegErrorText(AVERROR(EINVAL)) +
                  " (Specified pixel format vulkan is not supported. Supported pixel formats: yuv420p nv12)");
    EXPECT_NE(FfmpegErrorText(AVERROR(ENOSYS)), "");
}

TEST_F(FfmpegLogTest, CallsOnTwoThreadsAtOnceEachGetTheirOwnLine)
{
    std::string reasons[2];
    std::vector<std::thread> callers;
    for (int i = 0; i < 2; ++i) {
        callers.emplace_back([i, &reasons] {
            const FfmpegCallLog log;
            for (int n = 0; n < 200; ++n) av_log(nullptr, AV_LOG_ERROR, "caller %d line %d\n", i, n);
            reasons[i] = log.Reason(AVERROR(EIO));
        });
    }
    for (std::thread& caller : callers) caller.join();
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(reasons[i], FfmpegErrorText(AVERROR(EIO)) + " (caller " + std::to_string(i) + " line 199)");
}

// Inside the game nobody reads standard error, but FFmpeg's output there must stay as it was.
TEST_F(FfmpegLogTest, FfmpegsOwnOutputStillReachesStandardError)
{
    const FfmpegCallLog log;
    testing::internal::CaptureStderr();
    av_log(nullptr, AV_LOG_ERROR, "shown by FFmpeg as ever\n");
    EXPECT_NE(testing::internal::GetCapturedStderr().find("shown by FFmpeg as ever"), std::string::npos);
}

// FFmpeg cannot say which callback is in place: one installed after ours must survive our removal,
// while ours is taken out so that FFmpeg never calls into an unloaded library.
TEST_F(FfmpegLogTest, RemovalLeavesACallbackInstalledAfterOurs)
{
    {
        const FfmpegCallLog log;
    }
    av_log_set_callback(OthersCallback);
    RemoveFfmpegLog();
    av_log(nullptr, AV_LOG_ERROR, "for the other callback\n");
    EXPECT_EQ(g_othersLines, std::vector<std::string>{"for the other callback\n"});

    // A call after the removal has its line again: ours is put back in place.
    {
        const FfmpegCallLog log;
        av_log(nullptr, AV_LOG_ERROR, "after the removal\n");
        EXPECT_EQ(log.Reason(AVERROR(EIO)), FfmpegErrorText(AVERROR(EIO)) + " (after the removal)");
    }
}

}  // namespace
