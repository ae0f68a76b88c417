#include "patch/executable_memory.h"

#include "os/windows_api.h"

#include <algorithm>

void* AllocExecutable(std::size_t size)
{
    return VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE);
}

void FreeExecutable(void* block)
{
    VirtualFree(block, 0, MEM_RELEASE);
}

std::uint32_t SetProtection(void* address, std::size_t size, std::uint64_t protection)
{
    const DWORD wanted =
        protection == kProtectionExecuteReadWrite ? PAGE_EXECUTE_READWRITE : static_cast<DWORD>(protection);
    DWORD previous = 0;
    if (!VirtualProtect(address, size, wanted, &previous)) return 0;
    return previous;
}

namespace kv::patch {
namespace {

void* AllocExecutableAt(std::uintptr_t address, std::size_t size)
{
    return VirtualAlloc(reinterpret_cast<void*>(address), size, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE);
}

bool Query(std::uintptr_t address, MEMORY_BASIC_INFORMATION& region)
{
    return VirtualQuery(reinterpret_cast<const void*>(address), &region, sizeof(region)) != 0;
}

std::uintptr_t RegionEnd(const MEMORY_BASIC_INFORMATION& region)
{
    return reinterpret_cast<std::uintptr_t>(region.BaseAddress) + region.RegionSize;
}

}  // namespace

// Walks the address space region by region with VirtualQuery and asks VirtualAlloc for exactly the
// address found free. Another thread may take that address first; the allocation then fails and the
// walk goes on.
void* AllocExecutableWithin(std::uintptr_t lowestStart, std::uintptr_t highestStart, std::size_t size,
                            std::uintptr_t preferred)
{
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    const std::uintptr_t granule = system.dwAllocationGranularity;
    const auto alignDown = [granule](std::uintptr_t a) { return a - a % granule; };
    const auto alignUp = [&](std::uintptr_t a) { return alignDown(a + granule - 1); };

    const auto lowestApp = reinterpret_cast<std::uintptr_t>(system.lpMinimumApplicationAddress);
    const auto highestApp = reinterpret_cast<std::uintptr_t>(system.lpMaximumApplicationAddress);
    if (size == 0 || size > highestApp - lowestApp) return nullptr;
    const std::uintptr_t low = alignUp(std::max(lowestStart, lowestApp));
    const std::uintptr_t high = alignDown(std::min(highestStart, highestApp + 1 - size));
    if (low > high) return nullptr;
    const std::uintptr_t start = alignDown(std::clamp(preferred, low, high));

    // Downward: each occupied region is skipped whole, from the start of its allocation.
    for (std::uintptr_t at = start; at >= low;) {
        MEMORY_BASIC_INFORMATION region;
        if (!Query(at, region)) break;
        std::uintptr_t below;
        if (region.State == MEM_FREE) {
            if (RegionEnd(region) - at >= size) {
                if (void* block = AllocExecutableAt(at, size)) return block;
            }
            below = at;
        } else {
            below = std::min(reinterpret_cast<std::uintptr_t>(region.AllocationBase),
                             reinterpret_cast<std::uintptr_t>(region.BaseAddress));
        }
        if (below < low + granule) break;
        at = alignDown(below - 1);
    }
    // Upward from the first granule above the start.
    for (std::uintptr_t at = start + granule; at <= high;) {
        MEMORY_BASIC_INFORMATION region;
        if (!Query(at, region)) break;
        std::uintptr_t next;
        if (region.State == MEM_FREE) {
            if (RegionEnd(region) - at >= size) {
                if (void* block = AllocExecutableAt(at, size)) return block;
                next = at + granule;
            } else {
                next = alignUp(RegionEnd(region));
            }
        } else {
            next = alignUp(RegionEnd(region));
        }
        if (next <= at) break;
        at = next;
    }
    return nullptr;
}

}  // namespace kv::patch
