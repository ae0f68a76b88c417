// The process environment, with Windows' return values and its case-insensitive names.
#include "os/windows_api.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

extern char** environ;

namespace {

// An exact match first, as the Linux environment is case-sensitive; then the first entry whose name
// differs only in case, as Windows would find it.
const char* FindVariable(const char* name)
{
    if (const char* value = std::getenv(name)) return value;
    const std::size_t length = std::strlen(name);
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        if (strncasecmp(*entry, name, length) == 0 && (*entry)[length] == '=') return *entry + length + 1;
    }
    return nullptr;
}

}  // namespace

// Returns the value's length without its terminator when it fits `size` characters with the
// terminator; otherwise the size needed including the terminator, leaving the buffer as it was; 0 when
// the variable does not exist.
DWORD GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size)
{
    if (name == nullptr || *name == '\0' || std::strchr(name, '=') != nullptr) return 0;
    const char* value = FindVariable(name);
    if (value == nullptr) return 0;
    const std::size_t length = std::strlen(value);
    if (buffer == nullptr || length + 1 > size) return static_cast<DWORD>(length + 1);
    std::memcpy(buffer, value, length + 1);
    return static_cast<DWORD>(length);
}
