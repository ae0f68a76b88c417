// The folder of the game's modules; see Plat_SetModuleDirectory.
#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <mutex>
#include <string>

#include "tier0/platform.h"

namespace {

std::string ExecutableDirectory()
{
    std::string path(4096, '\0');
#ifdef _WIN32
    const DWORD length = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
    // GetModuleFileNameA answers the full buffer size when it truncated, so a path that fills the
    // buffer is treated as unknown.
    if (length == 0 || length >= path.size()) return ".";
    path.resize(length);
    const std::size_t slash = path.find_last_of("\\/");
#else
    // readlink adds no terminating zero; the length it returns sizes the string.
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (length <= 0) return ".";
    path.resize(static_cast<std::size_t>(length));
    const std::size_t slash = path.rfind('/');
#endif
    // A file directly in the root keeps "/" as its folder, and a path with no separator gives ".".
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

std::mutex g_mutex;
std::string g_directory;
// Cleared by a null or empty Plat_SetModuleDirectory, so the next question works out the
// executable's folder again.
bool g_directorySet = false;

}  // namespace

const char* Plat_GetModuleDirectory()
{
    std::lock_guard lock(g_mutex);
    if (!g_directorySet) {
        g_directory = ExecutableDirectory();
        g_directorySet = true;
    }
    // The pointer refers to the shared string and stays valid only until the directory is set
    // again.
    return g_directory.c_str();
}

void Plat_SetModuleDirectory(const char* directory)
{
    std::lock_guard lock(g_mutex);
    if (directory && *directory) {
        g_directory = directory;
        g_directorySet = true;
    } else {
        g_directorySet = false;  // back to the executable's folder at the next question
    }
}
