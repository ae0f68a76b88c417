#pragma once
// Forced into every test source of the Windows build: the POSIX environment calls the tests use to
// steer the code under test, over the C runtime's own.
#ifdef __cplusplus
#include <cstdlib>

inline int setenv(const char* name, const char* value, int overwrite)
{
    if (!overwrite && std::getenv(name)) return 0;
    return _putenv_s(name, value) == 0 ? 0 : -1;
}

inline int unsetenv(const char* name)
{
    return _putenv_s(name, "") == 0 ? 0 : -1;
}
#endif
