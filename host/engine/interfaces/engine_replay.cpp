/*
 * Reads a demo header through the engine's file system, returning false for a null name before any
 * lookup.
 */
#include "engine/interfaces/engine_replay.h"

#include "engine/demo/demo_header.h"

namespace kv::host {

bool EngineReplay::ReadDemoHeader(const char* fileName, demoheader_t& header)
{
    return fileName && host::ReadDemoHeader(m_fileSystem, fileName, header);
}

}  // namespace kv::host
