// The folder of the game's modules, as the operating system reports where they were loaded from.
#include "module_directory.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <dlfcn.h>
#include <link.h>
#include <cstring>
#include <strings.h>
#include <unistd.h>
#endif

#include <mutex>

#include "tier1/interface.h"

namespace kv::sdk {
namespace {

std::string FolderOf(std::string path)
{
    const std::size_t slash = path.find_last_of("\\/");
    // Cuts at the last slash of either kind: "C:\game\bin\engine.dll" gives "C:\game\bin",
    // "/engine.so" keeps "/" because a slash at index 0 keeps length 1, and a bare name gives ".".
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

}  // namespace

#ifdef _WIN32
std::string LoadedModuleDirectory(const char* fileName)
{
    HMODULE module = GetModuleHandleA(fileName);
    if (!module) return {};
    std::string path(MAX_PATH * 4, '\0');
    const DWORD length = GetModuleFileNameA(module, path.data(), static_cast<DWORD>(path.size()));
    // GetModuleFileNameA returns the buffer size when the path was cut short, so a length that
    // fills the buffer counts as failure.
    if (length == 0 || length >= path.size()) return {};
    path.resize(length);
    return FolderOf(path);
}

std::string ExecutableDirectory()
{
    std::string path(MAX_PATH * 4, '\0');
    const DWORD length = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0 || length >= path.size()) return ".";
    path.resize(length);
    return FolderOf(path);
}
#else
std::string LoadedModuleDirectory(const char* fileName)
{
    struct Search {
        const char* fileName;
        std::string path;
    } search{fileName, {}};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) -> int {
            auto* s = static_cast<Search*>(data);
            // Entries with an empty name are skipped; returning 1 stops the walk at the first
            // match.
            if (!info->dlpi_name || !*info->dlpi_name) return 0;
            const char* slash = std::strrchr(info->dlpi_name, '/');
            if (strcasecmp(slash ? slash + 1 : info->dlpi_name, s->fileName) != 0) return 0;
            s->path = info->dlpi_name;
            return 1;
        },
        &search);
    return search.path.empty() ? std::string() : FolderOf(search.path);
}

std::string ExecutableDirectory()
{
    std::string path(4096, '\0');
    // readlink does not terminate the string, so its returned length alone sizes the result.
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (length <= 0) return ".";
    path.resize(static_cast<std::size_t>(length));
    return FolderOf(path);
}
#endif

}  // namespace kv::sdk

namespace {
std::mutex g_mutex;
std::string g_directory;
bool g_directorySet = false;
}  // namespace

const char* Sys_GetModuleDirectory()
{
    std::lock_guard lock(g_mutex);
    // Until Sys_SetModuleDirectory gives a directory, the lookup reruns on every call, so a module
    // loaded later can change the answer.
    if (!g_directorySet) {
        g_directory = kv::sdk::LoadedModuleDirectory("engine.dll");
        if (g_directory.empty()) g_directory = kv::sdk::ExecutableDirectory();
    }
    return g_directory.c_str();
}

void Sys_SetModuleDirectory(const char* directory)
{
    std::lock_guard lock(g_mutex);
    // Null or empty clears the override, and the next Sys_GetModuleDirectory call looks the folder
    // up again.
    g_directorySet = directory && *directory;
    g_directory = g_directorySet ? directory : "";
}
