#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "plugin/log.h"

using namespace kv::plugin;

namespace {

// Points stdout at a pipe for the test's duration, as an outside program following the events sees it.
class StdoutPipe {
public:
    StdoutPipe()
    {
        std::fflush(stdout);
        EXPECT_EQ(pipe(fds_), 0);
        saved_ = dup(STDOUT_FILENO);
        dup2(fds_[1], STDOUT_FILENO);
        close(fds_[1]);
        fcntl(fds_[0], F_SETFL, O_NONBLOCK);
    }
    ~StdoutPipe()
    {
        std::fflush(stdout);
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
        close(fds_[0]);
    }
    // What has reached the pipe so far, without flushing anything on the writer's side.
    std::string Available()
    {
        std::string text;
        char buffer[256];
        ssize_t n;
        while ((n = read(fds_[0], buffer, sizeof(buffer))) > 0) text.append(buffer, static_cast<size_t>(n));
        return text;
    }

private:
    int fds_[2]{};
    int saved_ = -1;
};

TEST(EventLine, ReachesAPipeWholeBeforePrintEventReturns)
{
    // A pipe makes stdout fully buffered: the line must be flushed by PrintEvent itself.
    StdoutPipe pipe;
    PrintEvent("PLUGIN_LOADED");
    EXPECT_EQ(pipe.Available(), "[kelvarin] PLUGIN_LOADED\n");
}

TEST(EventLine, ProgressArgumentIsPrintedVerbatim)
{
    StdoutPipe pipe;
    PrintEvent("RECORDER_PROGRESS_%s", "50%d");
    PrintEvent("RECORDER_PROGRESS_%s", "100");
    EXPECT_EQ(pipe.Available(), "[kelvarin] RECORDER_PROGRESS_50%d\n[kelvarin] RECORDER_PROGRESS_100\n");
}

// The run's driver reads lines: events printed at once from the game's threads must not cut into
// each other.
TEST(EventLine, LinesFromConcurrentThreadsStayWhole)
{
    constexpr int kThreads = 4;
    constexpr int kLinesEach = 400;  // all of them fit in the pipe, so no writer waits for the reader
    StdoutPipe pipe;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kLinesEach; ++i) PrintEvent("RECORDER_PROGRESS_%s", std::to_string(t).c_str());
        });
    for (std::thread& thread : threads) thread.join();
    std::istringstream text(pipe.Available());
    std::vector<int> perThread(kThreads);
    for (std::string line; std::getline(text, line);) {
        ASSERT_EQ(line.size(), std::string("[kelvarin] RECORDER_PROGRESS_0").size()) << line;
        ASSERT_TRUE(line.starts_with("[kelvarin] RECORDER_PROGRESS_")) << line;
        ++perThread.at(line.back() - '0');
    }
    EXPECT_EQ(perThread, std::vector<int>(kThreads, kLinesEach));
}

}  // namespace
