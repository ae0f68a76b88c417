/*
 * Reads the demo header into a scratch copy through the engine file system, copying it out only
 * when a whole header was read and its stamp matches.
 */
#include "engine/demo/demo_header.h"

#include <cstring>

namespace kv::host {

bool ReadDemoHeader(IBaseFileSystem& fileSystem, const char* fileName, demoheader_t& header)
{
    FileHandle_t file = fileSystem.Open(fileName, "rb", "MOD");
    if (!file) return false;
    demoheader_t read{};
    const int size = fileSystem.Read(&read, sizeof(read), file);
    fileSystem.Close(file);
    if (size != static_cast<int>(sizeof(read)) ||
        std::memcmp(read.demofilestamp, kDemoFileStamp, sizeof(kDemoFileStamp)) != 0)
        return false;
    header = read;
    return true;
}

}  // namespace kv::host
