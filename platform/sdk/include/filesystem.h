#pragma once
// The engine's file system ("VFileSystem022"), called by position. IFileSystem's own functions
// follow IAppSystem's five in the primary table (RelativePathToFullPath at 12, RemoveFile at 15);
// the basic file functions live in the table of the second base, IBaseFileSystem (Write 1, Open 2,
// Close 3, FileExists 10). The two tables' placeholders have different names on purpose: a
// placeholder of the same name would override the other base's and change the slot layout.
#include "appframework/IAppSystem.h"

#define FILESYSTEM_INTERFACE_VERSION "VFileSystem022"

using FileHandle_t = void*;
#define FILESYSTEM_INVALID_HANDLE static_cast<FileHandle_t>(nullptr)

// Which kinds of search path a lookup may use.
enum PathTypeFilter_t {
    FILTER_NONE = 0,  // all
    FILTER_CULLPACK = 1,  // no pack files
    FILTER_CULLNONPACK = 2,  // only pack files
};

// Where a found file lives (bit flags).
using PathTypeQuery_t = unsigned int;
#define PATH_IS_NORMAL 0x00
#define PATH_IS_PACKFILE 0x01
#define PATH_IS_MAPPACKFILE 0x02
#define PATH_IS_REMOTE 0x04

class IBaseFileSystem {
public:
    virtual int Read(void* output, int size, FileHandle_t file) = 0;  // 0
    virtual int Write(const void* input, int size, FileHandle_t file) = 0;  // 1
    // `options` as for fopen ("rb", "wb", ...); a null pathID searches every path. Null on failure.
    virtual FileHandle_t Open(const char* fileName, const char* options, const char* pathID = nullptr) = 0;  // 2
    virtual void Close(FileHandle_t file) = 0;  // 3
    virtual void BaseUnused_004() {}
    virtual void BaseUnused_005() {}
    virtual void BaseUnused_006() {}
    virtual void BaseUnused_007() {}
    virtual void BaseUnused_008() {}
    virtual void BaseUnused_009() {}
    virtual bool FileExists(const char* fileName, const char* pathID = nullptr) = 0;  // 10
};

class IFileSystem : public IAppSystem, public IBaseFileSystem {
public:
    virtual void Unused_005() {}
    virtual void Unused_006() {}
    virtual void Unused_007() {}
    virtual void Unused_008() {}
    virtual void Unused_009() {}
    virtual void Unused_010() {}
    virtual void Unused_011() {}
    // The full path of the first match of `fileName` over the search paths of `pathID` (all when
    // null), written to `dest` (always terminated). Returns dest, or null when nothing matched
    // (dest then holds an empty text).
    virtual const char* RelativePathToFullPath(const char* fileName, const char* pathID, char* dest, int maxLength,
                                               PathTypeFilter_t filter = FILTER_NONE,
                                               PathTypeQuery_t* pathType = nullptr) = 0;  // 12
    virtual void Unused_013() {}
    virtual void Unused_014() {}
    virtual void RemoveFile(const char* relativePath, const char* pathID = nullptr) = 0;  // 15
};
