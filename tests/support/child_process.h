#pragma once
// Runs a program as a child process with this process's environment and collects its standard output
// and standard error through pipes.
#include <string>
#include <vector>

namespace kv::test {

// The exit code (the negated signal number when a signal ended it), or -1 when the program could not
// be started. On Windows the "\r\n" line ends of a text-mode C runtime come back as "\n".
int RunProgram(std::vector<std::string> argv, std::string& out, std::string& err);

}  // namespace kv::test
