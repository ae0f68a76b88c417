#pragma once
// Runs a program as a child process, without a shell, and collects what it writes.
#include <string>
#include <vector>

namespace kv::test {

// Runs argv[0] with the arguments that follow and collects its standard output and standard error
// through pipes. The exit code; the negated signal number when a signal ended it (POSIX); -1 when it
// could not be started.
int RunProgram(const std::vector<std::string>& argv, std::string& out, std::string& err);

}  // namespace kv::test
