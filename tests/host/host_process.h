#pragma once
// Runs kelvarin-host as a child process and collects what it wrote: standard output and standard
// error through pipes, the console through a log file.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

struct HostRun {
    int exitCode = -1;  // the negated signal number when a signal ended the host
    std::string out;
    std::string err;
    std::vector<std::string> console;  // the console log's lines, without their line feeds
};

// Runs the host with `args` (after the program name). With consoleToLog, "--console-log <file>"
// is put in front of them and the file's lines are collected.
HostRun RunHost(const std::vector<std::string>& args, bool consoleToLog = true);

std::vector<std::string> Lines(const std::string& text);

// Whether `expected` appear in `lines` in this order, not necessarily next to each other.
testing::AssertionResult ContainsInOrder(const std::vector<std::string>& lines,
                                         std::initializer_list<std::string> expected);
