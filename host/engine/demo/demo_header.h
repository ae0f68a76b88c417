#pragma once
// The fixed header at the start of every demo file the engine plays.
#include "filesystem.h"
#include "replay/ienginereplay.h"

namespace kv::host {

// The stamp a demo file starts with, its terminating zero included.
inline constexpr char kDemoFileStamp[8] = "HL2DEMO";

// Reads the header of the demo `fileName` (a name in the "MOD" search path). False, with `header`
// untouched, when the file cannot be opened, is shorter than a header or lacks the stamp.
bool ReadDemoHeader(IBaseFileSystem& fileSystem, const char* fileName, demoheader_t& header);

}  // namespace kv::host
