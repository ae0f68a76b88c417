/*
 * Starts the host binary as a child process with the given arguments, optionally sending its
 * console to a log file in a temporary folder. It then gathers the exit code, both output streams
 * and the log's lines. Lines and ContainsInOrder turn captured text into lines and check that
 * expected lines appear in sequence.
 */
#include "host_process.h"

#include <algorithm>
#include <fstream>

#include "support/child_process.h"
#include "temp_directory.h"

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
    HostRun run;
    run.exitCode = kv::test::RunProgram(argv, run.out, run.err);

    // The log is read after the child has ended and before logDirectory is removed on return. When
    // no log was written, console stays empty.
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
        // A final line feed adds no empty last line, while "a\n\nb" gives "a", "" and "b".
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
        // Searching resumes past the match, so one line cannot satisfy two expectations.
        ++line;
    }
    return testing::AssertionSuccess();
}
