#pragma once
// The game's launch options, as tier0 keeps them. Called by position: CheckParm stands at slot 3.
#include "tier0/platform.h"

class ICommandLine {
public:
    // The two overloads in MSVC's slot order (the game's tier0 declares them the other way round).
    virtual void CreateCmdLine(int argc, char** argv) = 0;  // 0: argv[0] is the program
    // Replaces the command line. The text is split like a Windows command line (blanks separate,
    // double quotes group); its first argument is the program, parameters follow.
    virtual void CreateCmdLine(const char* commandLine) = 0;  // 1
    virtual const char* GetCmdLine() const = 0;  // 2
    // The parameter's own text when present (compared without regard to case), else null. When
    // value is not null it receives the following argument, or null when that is missing or is
    // itself a parameter (starts with '-' or '+').
    virtual const char* CheckParm(const char* parameter, const char** value = nullptr) const = 0;  // 3
    virtual void RemoveParm(const char* parameter) = 0;  // 4
    virtual void AppendParm(const char* parameter, const char* value) = 0;  // 5
    virtual const char* ParmValue(const char* parameter, const char* defaultValue = nullptr) const = 0;  // 6
    virtual int ParmValueInt(const char* parameter, int defaultValue) const = 0;  // 7
    virtual int ParmCount() const = 0;  // 8
    // Index of the parameter (from 1; index 0 is the program), 0 when absent.
    virtual int FindParm(const char* parameter) const = 0;  // 9
    virtual const char* GetParm(int index) const = 0;  // 10: "" out of range

protected:
    ~ICommandLine() = default;
};

extern "C" TIER0_API ICommandLine* CommandLine_Tier0();
inline ICommandLine* CommandLine()
{
    return CommandLine_Tier0();
}
