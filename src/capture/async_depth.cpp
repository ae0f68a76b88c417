#include "capture/async_depth.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "os/windows_api.h"

namespace kv::capture {

int ParseAsyncDepth(const char* text)
{
    if (!text) return kDefaultAsyncDepth;
    // strtol reads exactly what atoi reads, but saturates where atoi's overflow is undefined.
    const long value = std::strtol(text, nullptr, 10);
    return static_cast<int>(std::clamp<long>(value, kMinAsyncDepth, kMaxAsyncDepth));
}

int ReadAsyncDepth()
{
    constexpr LPCSTR name = "CAPTURE_ASYNC_DEPTH";
    std::string value(16, '\0');
    DWORD length = GetEnvironmentVariableA(name, value.data(), static_cast<DWORD>(value.size()));
    if (length >= value.size()) {  // too small: the result is the size needed, terminator included
        value.resize(length);
        length = GetEnvironmentVariableA(name, value.data(), static_cast<DWORD>(value.size()));
    }
    // Windows reports an unset and an empty variable alike (0); both mean the default here.
    if (length == 0 || length >= value.size()) return ParseAsyncDepth(nullptr);
    value.resize(length);
    return ParseAsyncDepth(value.c_str());
}

}  // namespace kv::capture
