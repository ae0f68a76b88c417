// Virtual memory calls over mmap, munmap, mprotect and /proc/self/maps.
//
// Windows keeps a record of every reservation (VirtualFree with MEM_RELEASE takes only its base);
// Linux does not, so the reservations made here are kept in a table. Pages reported by VirtualQuery
// that were not allocated here describe the kernel's mappings as closely as the two models allow:
// an inaccessible mapping counts as reserved, any other mapping as committed, and its allocation base
// is the start of the kernel's mapping.
#include "os/windows_api.h"
#include "process_mappings.h"

#include <linux/membarrier.h>
#include <map>
#include <cstddef>
#include <mutex>
#include <optional>
#include <vector>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

using kv::os::MappedRange;

// Windows' own lowest address, and the top of the 47-bit user space that mmap hands out unless asked
// for more; both keep the reported span inside what a free-region search may actually obtain.
constexpr std::uintptr_t kLowestAddress = 0x10000;
constexpr std::uintptr_t kHighestAddress = 0x7FFFFFFEFFFF;

// Modifiers that change caching or add guard pages; Linux has neither, so they are accepted and ignored.
constexpr DWORD kProtectionModifiers = 0x100 | 0x200 | 0x400;

std::uintptr_t PageSize()
{
    static const auto size = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    return size;
}

std::uintptr_t PageDown(std::uintptr_t address)
{
    return address & ~(PageSize() - 1);
}
std::uintptr_t PageUp(std::uintptr_t address)
{
    return PageDown(address + PageSize() - 1);
}

std::optional<int> ToPosixProtection(DWORD protect)
{
    switch (protect & ~kProtectionModifiers) {
    case PAGE_NOACCESS:
        return PROT_NONE;
    case PAGE_READONLY:
        return PROT_READ;
    case PAGE_READWRITE:
    case PAGE_WRITECOPY:
        return PROT_READ | PROT_WRITE;
    case PAGE_EXECUTE:
        return PROT_EXEC;
    case PAGE_EXECUTE_READ:
        return PROT_READ | PROT_EXEC;
    case PAGE_EXECUTE_READWRITE:
    case PAGE_EXECUTE_WRITECOPY:
        return PROT_READ | PROT_WRITE | PROT_EXEC;
    default:
        return std::nullopt;
    }
}

// Windows has no write-only pages; a writable mapping counts as readable too.
DWORD ToWindowsProtection(const MappedRange& range)
{
    const bool read = range.readable || range.writable;
    if (range.executable) return range.writable ? PAGE_EXECUTE_READWRITE : read ? PAGE_EXECUTE_READ : PAGE_EXECUTE;
    if (range.writable) return PAGE_READWRITE;
    return read ? PAGE_READONLY : PAGE_NOACCESS;
}

bool IsInaccessible(const MappedRange& range)
{
    return !range.readable && !range.writable && !range.executable;
}

// Whether the mappings cover [start, end) without a hole.
bool IsMappedWhole(const std::vector<MappedRange>& mappings, std::uintptr_t start, std::uintptr_t end)
{
    for (const MappedRange* range = kv::os::FindMapping(mappings, start); range != nullptr;
         range = kv::os::FindMapping(mappings, range->end)) {
        if (range->end >= end) return true;
    }
    return false;
}

// The reservations made by VirtualAlloc, by base address.
class Reservations {
public:
    void Add(std::uintptr_t base, std::uintptr_t size)
    {
        std::lock_guard lock(mutex_);
        sizes_[base] = size;
    }
    std::optional<std::uintptr_t> Remove(std::uintptr_t base)
    {
        std::lock_guard lock(mutex_);
        auto it = sizes_.find(base);
        if (it == sizes_.end()) return std::nullopt;
        const std::uintptr_t size = it->second;
        sizes_.erase(it);
        return size;
    }
    // The reservation [base, base + size) that holds all of [start, end), if any.
    std::optional<std::pair<std::uintptr_t, std::uintptr_t>> Holding(std::uintptr_t start, std::uintptr_t end) const
    {
        std::lock_guard lock(mutex_);
        auto it = sizes_.upper_bound(start);
        if (it == sizes_.begin()) return std::nullopt;
        --it;
        if (end > it->first + it->second) return std::nullopt;
        return *it;
    }

private:
    mutable std::mutex mutex_;
    std::map<std::uintptr_t, std::uintptr_t> sizes_;
};

// Built before, and so destroyed after, every static object without a priority: hooks may be taken off
// from static destructors. Destroyed with the library, it leaves nothing behind, unreachable (which
// leak checkers report), when the library is unloaded; the reserved memory itself stays.
Reservations g_reservations __attribute__((init_priority(1001)));

Reservations& AllReservations()
{
    return g_reservations;
}

void* Reserve(std::uintptr_t address, std::uintptr_t size, int protection)
{
    int flags = MAP_PRIVATE | MAP_ANONYMOUS;
    if (protection == PROT_NONE) flags |= MAP_NORESERVE;
    if (address != 0) flags |= MAP_FIXED_NOREPLACE;
    void* block = mmap(reinterpret_cast<void*>(address), size, protection, flags, -1, 0);
    if (block == MAP_FAILED) return nullptr;
    // Kernels before 4.17 read MAP_FIXED_NOREPLACE as a mere hint; Windows places a requested
    // reservation exactly or not at all.
    if (address != 0 && reinterpret_cast<std::uintptr_t>(block) != address) {
        munmap(block, size);
        return nullptr;
    }
    AllReservations().Add(reinterpret_cast<std::uintptr_t>(block), size);
    return block;
}

}  // namespace

LPVOID VirtualAlloc(LPVOID address, SIZE_T size, DWORD allocationType, DWORD protect)
{
    const auto protection = ToPosixProtection(protect);
    const DWORD kind = allocationType & ~MEM_TOP_DOWN;
    if (!protection || size == 0 || (kind & ~(MEM_COMMIT | MEM_RESERVE)) != 0 || kind == 0) return nullptr;

    const auto requested = reinterpret_cast<std::uintptr_t>(address);
    const std::uintptr_t start = PageDown(requested);
    const std::uintptr_t end = PageUp(requested + size);
    const bool commit = (kind & MEM_COMMIT) != 0;
    if ((kind & MEM_RESERVE) != 0 || address == nullptr) {
        return Reserve(start, end - start, commit ? *protection : PROT_NONE);
    }
    // Committing pages of an existing reservation.
    if (!AllReservations().Holding(start, end)) return nullptr;
    if (mprotect(reinterpret_cast<void*>(start), end - start, *protection) != 0) return nullptr;
    return reinterpret_cast<LPVOID>(start);
}

BOOL VirtualFree(LPVOID address, SIZE_T size, DWORD freeType)
{
    const auto base = reinterpret_cast<std::uintptr_t>(address);
    if (freeType == MEM_RELEASE) {
        if (size != 0) return 0;
        const auto reserved = AllReservations().Remove(base);
        return reserved && munmap(address, *reserved) == 0;
    }
    if (freeType == MEM_DECOMMIT) {
        std::uintptr_t start = PageDown(base);
        std::uintptr_t end = PageUp(base + size);
        const auto holding = AllReservations().Holding(start, size == 0 ? start + 1 : end);
        if (!holding) return 0;
        if (size == 0) {
            // Size 0 decommits the whole reservation, and only from its base.
            if (start != holding->first) return 0;
            end = holding->first + holding->second;
        }
        // Decommitted pages read as zero when committed again, as on Windows.
        void* first = reinterpret_cast<void*>(start);
        return mprotect(first, end - start, PROT_NONE) == 0 && madvise(first, end - start, MADV_DONTNEED) == 0;
    }
    return 0;
}

BOOL VirtualProtect(LPVOID address, SIZE_T size, DWORD newProtect, PDWORD oldProtect)
{
    const auto protection = ToPosixProtection(newProtect);
    if (!protection || oldProtect == nullptr || size == 0) return 0;
    const auto first = reinterpret_cast<std::uintptr_t>(address);
    const std::uintptr_t start = PageDown(first);
    const std::uintptr_t end = PageUp(first + size);

    // Like Windows, the previous protection is that of the first page. mprotect changes the pages in
    // front of a hole before it fails on the hole; Windows changes nothing then, so a range with a hole
    // is refused before anything is changed.
    const auto mappings = kv::os::ReadProcessMappings();
    const MappedRange* range = kv::os::FindMapping(mappings, start);
    if (range == nullptr || !IsMappedWhole(mappings, start, end)) return 0;
    const DWORD previous = ToWindowsProtection(*range);
    if (mprotect(reinterpret_cast<void*>(start), end - start, *protection) != 0) return 0;
    *oldProtect = previous;
    return 1;
}

SIZE_T VirtualQuery(LPCVOID address, PMEMORY_BASIC_INFORMATION info, SIZE_T size)
{
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    if (info == nullptr || size < sizeof(MEMORY_BASIC_INFORMATION) || at < kLowestAddress || at > kHighestAddress) {
        return 0;
    }
    const std::uintptr_t page = PageDown(at);
    const auto mappings = kv::os::ReadProcessMappings();
    MEMORY_BASIC_INFORMATION result{};
    result.BaseAddress = reinterpret_cast<LPVOID>(page);

    if (const MappedRange* range = kv::os::FindMapping(mappings, page)) {
        const auto reservation = AllReservations().Holding(page, page + 1);
        const std::uintptr_t allocationBase = reservation ? reservation->first : range->start;
        std::uintptr_t end = range->end;
        if (reservation) end = std::min(end, reservation->first + reservation->second);
        result.AllocationBase = reinterpret_cast<LPVOID>(allocationBase);
        result.RegionSize = end - page;
        result.State = IsInaccessible(*range) ? MEM_RESERVE : MEM_COMMIT;
        result.Protect = result.State == MEM_COMMIT ? ToWindowsProtection(*range) : 0;
        result.AllocationProtect = ToWindowsProtection(*range);
        result.Type = !range->fileBacked ? MEM_PRIVATE : range->shared ? MEM_MAPPED : MEM_IMAGE;
    } else {
        // A free region runs up to the next mapping or the top of the address space.
        std::uintptr_t end = kHighestAddress + 1;
        for (const MappedRange& next : mappings) {
            if (next.start > page) {
                end = std::min(end, next.start);
                break;
            }
        }
        result.RegionSize = end - page;
        result.State = MEM_FREE;
        result.Protect = PAGE_NOACCESS;
    }
    *info = result;
    return sizeof(MEMORY_BASIC_INFORMATION);
}

void GetSystemInfo(LPSYSTEM_INFO info)
{
    info->dwPageSize = static_cast<DWORD>(PageSize());
    info->lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(kLowestAddress);
    info->lpMaximumApplicationAddress = reinterpret_cast<LPVOID>(kHighestAddress);
    info->dwNumberOfProcessors = static_cast<DWORD>(sysconf(_SC_NPROCESSORS_ONLN));
    // mmap places blocks at any page; there is no 64 KiB granule as on Windows.
    info->dwAllocationGranularity = static_cast<DWORD>(PageSize());
}

// x86 keeps instruction fetch coherent with stores, but another core may still run instructions it
// decoded before the store. The expedited core-serialising barrier makes every thread of the process
// execute a serialising instruction before this returns, so all of them fetch the new bytes from then
// on (the cross-modifying-code rule). Without the barrier (kernels before 4.16) the hardware coherence
// alone remains, which is what Windows offers for this call on x86.
BOOL FlushInstructionCache(HANDLE, LPCVOID, SIZE_T)
{
    static const bool registered =
        syscall(SYS_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED_SYNC_CORE, 0, 0) == 0;
    if (registered) syscall(SYS_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED_SYNC_CORE, 0, 0);
    return 1;
}
