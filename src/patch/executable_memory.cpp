/*
 * Provides executable memory and page protection for trampolines and patched code, through the
 * Windows virtual-memory calls. AllocExecutableWithin first clamps the wanted start range to the
 * application address span and aligns it to the allocation granularity. It then walks regions
 * downward from the granule holding `nearby`, then upward from the one above it, and asks
 * VirtualAlloc for one exact address at a time.
 */
#include "patch/executable_memory.h"

#include "os/windows_api.h"

#include <algorithm>

namespace kv::patch {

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

// The free space searched, in allocation granules.
struct SearchRange {
    std::uintptr_t granule;
    std::uintptr_t low;  // lowest and highest block start, aligned
    std::uintptr_t high;
    std::size_t size;

    // With granule 0x10000, AlignDown(0x2345F) is 0x20000 and AlignUp(0x20001) is 0x30000; an
    // aligned address maps to itself under both.
    std::uintptr_t AlignDown(std::uintptr_t address) const { return address - address % granule; }
    std::uintptr_t AlignUp(std::uintptr_t address) const { return AlignDown(address + granule - 1); }
};

// Downward from `start`: each occupied region is skipped whole, from the start of its allocation.
void* AllocDownward(const SearchRange& range, std::uintptr_t start)
{
    for (std::uintptr_t at = start; at >= range.low;) {
        MEMORY_BASIC_INFORMATION region;
        if (!Query(at, region)) break;
        std::uintptr_t below;
        if (region.State == MEM_FREE) {
            // RegionEnd minus `at` is the free space left from `at`; only a start where the whole
            // block fits is tried.
            if (RegionEnd(region) - at >= range.size) {
                if (void* block = AllocExecutableAt(at, range.size)) return block;
            }
            // When the space is too small or the address was taken, the next try is the granule
            // just below.
            below = at;
        } else {
            // An occupied region is passed from its allocation's start, so a whole allocation is
            // skipped in one step.
            below = std::min(reinterpret_cast<std::uintptr_t>(region.AllocationBase),
                             reinterpret_cast<std::uintptr_t>(region.BaseAddress));
        }
        // Stops before the next start would fall beneath range.low. Because `below` is then at
        // least one granule, below - 1 cannot wrap at zero.
        if (below < range.low + range.granule) break;
        at = range.AlignDown(below - 1);
    }
    return nullptr;
}

// Upward from `start`, region by region.
void* AllocUpward(const SearchRange& range, std::uintptr_t start)
{
    for (std::uintptr_t at = start; at <= range.high;) {
        MEMORY_BASIC_INFORMATION region;
        if (!Query(at, region)) break;
        std::uintptr_t next = range.AlignUp(RegionEnd(region));
        if (region.State == MEM_FREE && RegionEnd(region) - at >= range.size) {
            if (void* block = AllocExecutableAt(at, range.size)) return block;
            // VirtualAlloc refused this exact address, perhaps taken by another thread, so the
            // next granule of the same free region is tried.
            next = at + range.granule;
        }
        // Rounding up near the top of the address space can wrap to a lower value, which ends the
        // walk instead of looping.
        if (next <= at) break;
        at = next;
    }
    return nullptr;
}

}  // namespace

// Walks the address space region by region with VirtualQuery and asks VirtualAlloc for exactly the
// address found free. Another thread may take that address first; the allocation then fails and the
// walk goes on.
void* AllocExecutableWithin(std::uintptr_t lowestStart, std::uintptr_t highestStart, std::size_t size,
                            std::uintptr_t nearby)
{
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    const auto lowestApp = reinterpret_cast<std::uintptr_t>(system.lpMinimumApplicationAddress);
    const auto highestApp = reinterpret_cast<std::uintptr_t>(system.lpMaximumApplicationAddress);
    // This also keeps highestApp + 1 - size from wrapping below lowestApp.
    if (size == 0 || size > highestApp - lowestApp) return nullptr;
    SearchRange range{system.dwAllocationGranularity, 0, 0, size};
    range.low = range.AlignUp(std::max(lowestStart, lowestApp));
    // highestApp is the last usable byte, so the latest start is highestApp + 1 - size.
    range.high = range.AlignDown(std::min(highestStart, highestApp + 1 - size));
    if (range.low > range.high) return nullptr;
    const std::uintptr_t start = range.AlignDown(std::clamp(nearby, range.low, range.high));
    if (void* block = AllocDownward(range, start)) return block;
    // The downward walk already tried `start`, so the upward walk begins one granule above it.
    return AllocUpward(range, start + range.granule);
}

}  // namespace kv::patch
