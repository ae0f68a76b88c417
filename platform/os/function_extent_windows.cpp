/*
 * Looks up the .pdata function entry that covers the address; its begin and end are offsets from
 * the image base, which is added to them to give absolute addresses.
 */
#include "os/function_extent.h"

#include <windows.h>

namespace kv::os {

bool FunctionExtent(const void* code, CodeExtent& extent)
{
    DWORD64 imageBase = 0;
    const PRUNTIME_FUNCTION function = RtlLookupFunctionEntry(reinterpret_cast<DWORD64>(code), &imageBase, nullptr);
    if (function == nullptr) {
        // On a miss the extent is left empty, so callers never see stale bounds.
        extent = {};
        return false;
    }
    extent.begin = static_cast<std::uintptr_t>(imageBase + function->BeginAddress);
    extent.end = static_cast<std::uintptr_t>(imageBase + function->EndAddress);
    return true;
}

}  // namespace kv::os
