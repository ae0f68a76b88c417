#pragma once
// "EngineReplay001": reads demo headers through the engine's file system.
#include "filesystem.h"
#include "replay/ienginereplay.h"

namespace kv::host {

class EngineReplay final : public IEngineReplay {
public:
    explicit EngineReplay(IBaseFileSystem& fileSystem) : m_fileSystem(fileSystem) {}
    bool ReadDemoHeader(const char* fileName, demoheader_t& header) override;

private:
    IBaseFileSystem& m_fileSystem;
};

}  // namespace kv::host
