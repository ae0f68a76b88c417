#pragma once
// The engine's file system ("VFileSystem022"), with one search path: the MOD folder the host was
// started with. The path ids the game uses for it ("MOD", "GAME", "DEFAULT_WRITE_PATH") and a null
// id all lead there; any other id has no search path. Names may use either slash, as on Windows.
#include <filesystem>
#include <optional>

#include "filesystem.h"

namespace kv::host {

class HostFileSystem final : public CBaseAppSystem<IFileSystem> {
public:
    void SetRoot(const std::filesystem::path& modDirectory);
    const std::filesystem::path& Root() const { return m_root; }

    // Where `fileName` lies in the search path of `pathID`; none for an unknown path id.
    std::optional<std::filesystem::path> Resolve(const char* fileName, const char* pathID) const;

    int Read(void* output, int size, FileHandle_t file) override;
    int Write(const void* input, int size, FileHandle_t file) override;
    FileHandle_t Open(const char* fileName, const char* options, const char* pathID) override;
    void Close(FileHandle_t file) override;
    bool FileExists(const char* fileName, const char* pathID) override;
    const char* RelativePathToFullPath(const char* fileName, const char* pathID, char* dest, int maxLength,
                                       PathTypeFilter_t filter, PathTypeQuery_t* pathType) override;
    void RemoveFile(const char* relativePath, const char* pathID) override;

private:
    std::filesystem::path m_root;
};

}  // namespace kv::host
