#pragma once
// The game's launch options, as tier0 keeps them. Declared as the engine declares it; overloads in
// MSVC's slot order on the Windows build. The plugin calls CheckParm, at slot 3 on both.
#include "tier0/platform.h"

class ICommandLine {
public:
#if KV_GAME_ABI_MSVC
    virtual void CreateCmdLine(int argc, char** argv) = 0;  // 0: argv[0] is the program
    virtual void CreateCmdLine(const char* commandLine) = 0;  // 1
#else
    virtual void CreateCmdLine(const char* commandLine) = 0;
    virtual void CreateCmdLine(int argc, char** argv) = 0;
#endif
    virtual const char* GetCmdLine() const = 0;  // 2
    // The parameter's own text when present (compared without regard to case), else null. When
    // value is not null it receives the following argument, or null when that is missing or is
    // itself a parameter (starts with '-' or '+').
    virtual const char* CheckParm(const char* parameter, const char** value = nullptr) const = 0;  // 3
    virtual void RemoveParm(const char* parameter) = 0;  // 4
    virtual void AppendParm(const char* parameter, const char* value) = 0;  // 5
#if KV_GAME_ABI_MSVC
    virtual float ParmValue(const char* parameter, float defaultValue) const = 0;  // 6
    virtual int ParmValue(const char* parameter, int defaultValue) const = 0;  // 7
    virtual const char* ParmValue(const char* parameter, const char* defaultValue = nullptr) const = 0;  // 8
#else
    virtual const char* ParmValue(const char* parameter, const char* defaultValue = nullptr) const = 0;
    virtual int ParmValue(const char* parameter, int defaultValue) const = 0;
    virtual float ParmValue(const char* parameter, float defaultValue) const = 0;
#endif
    virtual int ParmCount() const = 0;  // 9
    // Index of the parameter (from 1; index 0 is the program), 0 when absent.
    virtual int FindParm(const char* parameter) const = 0;  // 10
    virtual const char* GetParm(int index) const = 0;  // 11
    virtual void SetParm(int index, const char* value) = 0;  // 12
    virtual const char* ParmValueByIndex(int index, const char* defaultValue = nullptr) const = 0;  // 13
    virtual bool HasParm(const char* parameter) const = 0;  // 14
    virtual const char** GetParms() const = 0;  // 15
#if KV_GAME_ABI_MSVC
    virtual void CreateCmdLine1(int argc, char** argv, bool loadFromFile) = 0;  // 16
    virtual void CreateCmdLine1(const char* commandLine, bool loadFromFile) = 0;  // 17
#else
    virtual void CreateCmdLine1(const char* commandLine, bool loadFromFile) = 0;
    virtual void CreateCmdLine1(int argc, char** argv, bool loadFromFile) = 0;
#endif

protected:
    ~ICommandLine() = default;
};

extern "C" TIER0_API ICommandLine* CommandLine_Tier0();
inline ICommandLine* CommandLine()
{
    return CommandLine_Tier0();
}
