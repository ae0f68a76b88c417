#pragma once
// Forced into every test source of the Windows build: the few POSIX calls the tests use to steer the
// code under test and to run programs, over the C runtime's own.
#ifdef __cplusplus
#define WIN32_LEAN_AND_MEAN
#include <direct.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

inline int setenv(const char* name, const char* value, int overwrite)
{
    if (!overwrite && std::getenv(name)) return 0;
    // The C runtime cannot hold an empty value (it removes the name); the process environment can.
    if (_putenv_s(name, value) != 0) return -1;
    return SetEnvironmentVariableA(name, value) ? 0 : -1;
}

inline int unsetenv(const char* name)
{
    _putenv_s(name, "");
    return SetEnvironmentVariableA(name, nullptr) || GetLastError() == ERROR_ENVVAR_NOT_FOUND ? 0 : -1;
}

// A fresh folder from a pattern ending in XXXXXX.
inline char* mkdtemp(char* pattern)
{
    if (_mktemp_s(pattern, std::strlen(pattern) + 1) != 0) return nullptr;
    return _mkdir(pattern) == 0 ? pattern : nullptr;
}

#define _SC_PAGESIZE 30

inline long sysconf(int name)
{
    if (name != _SC_PAGESIZE) return -1;
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    return static_cast<long>(system.dwPageSize);
}

inline FILE* popen(const char* command, const char* mode)
{
    return _popen(command, mode);
}

inline int pclose(FILE* stream)
{
    return _pclose(stream);
}
#endif
