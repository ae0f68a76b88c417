#include "host_process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <fstream>

#include "temp_directory.h"

extern char** environ;

namespace {

void DrainPipes(int outFd, int errFd, std::string& out, std::string& err)
{
    std::array<pollfd, 2> fds{{{outFd, POLLIN, 0}, {errFd, POLLIN, 0}}};
    std::array<std::string*, 2> sinks{&out, &err};
    int open = 2;
    char buffer[4096];
    while (open > 0) {
        if (poll(fds.data(), fds.size(), -1) < 0) break;
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            const ssize_t n = read(fds[i].fd, buffer, sizeof(buffer));
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
}

}  // namespace

HostRun RunHost(const std::vector<std::string>& args, bool consoleToLog)
{
    TempDirectory logDirectory;
    const std::string logPath = (logDirectory.Path() / "console.log").string();
    std::vector<std::string> argv{KELVARIN_HOST_PATH};
    if (consoleToLog) {
        argv.push_back("--console-log");
        argv.push_back(logPath);
    }
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> rawArgv;
    for (std::string& arg : argv) rawArgv.push_back(arg.data());
    rawArgv.push_back(nullptr);

    int outPipe[2], errPipe[2];
    HostRun run;
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, rawArgv[0], &actions, nullptr, rawArgv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(outPipe[1]);
    close(errPipe[1]);
    if (spawned != 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        return run;
    }
    DrainPipes(outPipe[0], errPipe[0], run.out, run.err);
    int status = 0;
    waitpid(pid, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);

    std::ifstream log(logPath);
    for (std::string line; std::getline(log, line);) run.console.push_back(line);
    return run;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

testing::AssertionResult ContainsInOrder(const std::vector<std::string>& lines,
                                         std::initializer_list<std::string> expected)
{
    auto line = lines.begin();
    for (const std::string& wanted : expected) {
        line = std::find(line, lines.end(), wanted);
        if (line == lines.end()) {
            testing::AssertionResult failure = testing::AssertionFailure();
            failure << "missing, or out of order: \"" << wanted << "\"\nlines:\n";
            for (const std::string& l : lines) failure << "  " << l << "\n";
            return failure;
        }
        ++line;
    }
    return testing::AssertionSuccess();
}
