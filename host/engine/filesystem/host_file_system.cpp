/*
 * Maps the engine's file calls onto the host's disk. Resolve turns a name and path id into an
 * absolute, normalized path under the root that SetRoot stored, and Open, FileExists,
 * RelativePathToFullPath and RemoveFile all go through it. Handles are C stdio streams: Open
 * returns fopen's stream, Read and Write hand it to fread and fwrite, and Close hands it to
 * fclose.
 */
#include "engine/filesystem/host_file_system.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>

namespace kv::host {

namespace {

bool IsModSearchPath(const char* pathID)
{
    // A null id counts as the mod search path. The match ignores case, so "mod" and "Game" are
    // accepted too.
    if (!pathID) return true;
    for (const char* id : {"MOD", "GAME", "DEFAULT_WRITE_PATH"})
        if (strcasecmp(pathID, id) == 0) return true;
    return false;
}

std::FILE* AsStream(FileHandle_t file)
{
    // Only handles that Open returned may reach here, since the handle is taken to be a FILE*.
    return static_cast<std::FILE*>(file);
}

}  // namespace

void HostFileSystem::SetRoot(const std::filesystem::path& modDirectory)
{
    // Made absolute against the working directory at the time of the call, so a later change of
    // directory does not move the root.
    m_root = std::filesystem::absolute(modDirectory).lexically_normal();
}

std::optional<std::filesystem::path> HostFileSystem::Resolve(const char* fileName, const char* pathID) const
{
    if (!fileName || !IsModSearchPath(pathID)) return std::nullopt;
    std::string name = fileName;
    // Backslashes become slashes, so a Windows-style name such as "cfg\\a.cfg" splits into
    // components on POSIX as well.
    std::replace(name.begin(), name.end(), '\\', '/');
    std::filesystem::path path(name);
    // An absolute name is kept as given, and a relative one is joined under the root.
    if (!path.is_absolute()) path = m_root / path;
    path = path.lexically_normal();
    // "dir/" and "" name the folder itself; keep its path free of a trailing separator.
    if (!path.has_filename() && path.has_parent_path() && path != path.root_path()) path = path.parent_path();
    return path;
}

int HostFileSystem::Read(void* output, int size, FileHandle_t file)
{
    if (!file || !output || size <= 0) return 0;
    // Returns the bytes actually read, which is fewer than size at end of file or on error.
    return static_cast<int>(std::fread(output, 1, static_cast<std::size_t>(size), AsStream(file)));
}

int HostFileSystem::Write(const void* input, int size, FileHandle_t file)
{
    if (!file || !input || size <= 0) return 0;
    return static_cast<int>(std::fwrite(input, 1, static_cast<std::size_t>(size), AsStream(file)));
}

FileHandle_t HostFileSystem::Open(const char* fileName, const char* options, const char* pathID)
{
    const auto path = Resolve(fileName, pathID);
    // An unknown path id or null options gives the invalid handle without touching the disk.
    // Otherwise a failed fopen comes back as its null stream.
    if (!path || !options) return FILESYSTEM_INVALID_HANDLE;
    return std::fopen(path->string().c_str(), options);
}

void HostFileSystem::Close(FileHandle_t file)
{
    if (file) std::fclose(AsStream(file));
}

bool HostFileSystem::FileExists(const char* fileName, const char* pathID)
{
    const auto path = Resolve(fileName, pathID);
    std::error_code error;
    // The error_code overload keeps a permission or I/O failure from throwing, and such a failure
    // reports false, like a missing file.
    return path && std::filesystem::exists(*path, error);
}

const char* HostFileSystem::RelativePathToFullPath(const char* fileName, const char* pathID, char* dest, int maxLength,
                                                   PathTypeFilter_t, PathTypeQuery_t* pathType)
{
    // pathType is set even when the call then fails, and the filter is ignored.
    if (pathType) *pathType = PATH_IS_NORMAL;
    if (!dest || maxLength <= 0) return nullptr;
    // dest is emptied first, so a failed lookup leaves an empty string behind.
    dest[0] = '\0';
    if (!FileExists(fileName, pathID)) return nullptr;
    const std::string full = Resolve(fileName, pathID)->string();
    // Cut to maxLength - 1 bytes to leave room for the terminator: with maxLength 8,
    // "/game/cfg/a.cfg" becomes "/game/c".
    const std::size_t length = std::min(full.size(), static_cast<std::size_t>(maxLength) - 1);
    std::memcpy(dest, full.data(), length);
    dest[length] = '\0';
    return dest;
}

void HostFileSystem::RemoveFile(const char* relativePath, const char* pathID)
{
    if (const auto path = Resolve(relativePath, pathID)) {
        std::error_code error;
        // Failures are swallowed through the error code. A directory goes only if it is empty.
        std::filesystem::remove(*path, error);
    }
}

}  // namespace kv::host
