#include "os/windows_api.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sys/mman.h>

namespace {

constexpr SIZE_T kPage = 4096;

MEMORY_BASIC_INFORMATION Query(const void* address)
{
    MEMORY_BASIC_INFORMATION info{};
    EXPECT_EQ(VirtualQuery(address, &info, sizeof(info)), sizeof(info));
    return info;
}

// A free stretch of address space of `size` bytes, found the way a near allocation looks for one.
std::uintptr_t FreeAddress(SIZE_T size)
{
    void* probe = VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    const auto address = reinterpret_cast<std::uintptr_t>(probe);
    VirtualFree(probe, 0, MEM_RELEASE);
    return address;
}

TEST(Memory, CommittedPagesHaveTheRequestedProtection)
{
    const struct {
        DWORD requested;
        DWORD reported;
    } cases[] = {
        {PAGE_READONLY, PAGE_READONLY},
        {PAGE_READWRITE, PAGE_READWRITE},
        {PAGE_EXECUTE, PAGE_EXECUTE},
        {PAGE_EXECUTE_READ, PAGE_EXECUTE_READ},
        {PAGE_EXECUTE_READWRITE, PAGE_EXECUTE_READWRITE},
#ifndef _WIN32
        // Windows refuses copy-on-write for private memory; the stand-in grants plain read-write.
        {PAGE_WRITECOPY, PAGE_READWRITE},
        {PAGE_EXECUTE_WRITECOPY, PAGE_EXECUTE_READWRITE},
#endif
    };
    for (const auto& c : cases) {
        void* block = VirtualAlloc(nullptr, 3 * kPage + 1, MEM_COMMIT | MEM_RESERVE, c.requested);
        ASSERT_NE(block, nullptr) << c.requested;
        const MEMORY_BASIC_INFORMATION info = Query(static_cast<char*>(block) + kPage + 5);
        EXPECT_EQ(info.BaseAddress, static_cast<char*>(block) + kPage);
        EXPECT_EQ(info.AllocationBase, block);
        EXPECT_EQ(info.RegionSize, 3 * kPage);  // rounded up to whole pages, counted from the queried page
        EXPECT_EQ(info.State, MEM_COMMIT);
        EXPECT_EQ(info.Protect, c.reported) << c.requested;
        EXPECT_EQ(info.Type, MEM_PRIVATE);
        EXPECT_TRUE(VirtualFree(block, 0, MEM_RELEASE));
    }
}

#ifdef _WIN32
TEST(Memory, CopyOnWriteIsRefusedForPrivateMemory)
{
    EXPECT_EQ(VirtualAlloc(nullptr, kPage, MEM_COMMIT | MEM_RESERVE, PAGE_WRITECOPY), nullptr);
    EXPECT_EQ(VirtualAlloc(nullptr, kPage, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_WRITECOPY), nullptr);
}
#endif

TEST(Memory, ProtectReportsThePreviousProtection)
{
    auto* block =
        static_cast<unsigned char*>(VirtualAlloc(nullptr, 2 * kPage, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    ASSERT_NE(block, nullptr);
    block[0] = 0xC3;
    const DWORD sequence[] = {PAGE_EXECUTE_READ, PAGE_EXECUTE_READWRITE, PAGE_READONLY, PAGE_NOACCESS, PAGE_READWRITE};
    DWORD expectedPrevious = PAGE_READWRITE;
    for (DWORD protection : sequence) {
        DWORD previous = 0;
        // The range spans both pages from an unaligned start; the first page's protection is reported.
        ASSERT_TRUE(VirtualProtect(block + 100, kPage, protection, &previous));
        EXPECT_EQ(previous, expectedPrevious);
        expectedPrevious = protection;
    }
    EXPECT_EQ(block[kPage + 1], 0);  // both pages are back to read-write

    DWORD untouched = 0x1234;
    EXPECT_FALSE(VirtualProtect(block, kPage, 0x03, &untouched));  // not a protection value
    EXPECT_FALSE(VirtualProtect(block, kPage, PAGE_READONLY, nullptr));  // Windows requires the output
#ifndef _WIN32
    // The stand-in refuses an empty range; Windows takes it as the page the address falls in.
    EXPECT_FALSE(VirtualProtect(block, 0, PAGE_READONLY, &untouched));
#endif
    EXPECT_TRUE(VirtualFree(block, 0, MEM_RELEASE));
    EXPECT_FALSE(VirtualProtect(block, kPage, PAGE_READONLY, &untouched));  // no longer mapped
    EXPECT_EQ(untouched, 0x1234u);
}

// A range with an unmapped page inside is refused whole, as on Windows: the pages in front of the
// hole keep their protection.
TEST(Memory, ProtectOverAHoleChangesNothing)
{
    auto* pages = static_cast<unsigned char*>(
        mmap(nullptr, 3 * kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(pages, MAP_FAILED);
    ASSERT_EQ(munmap(pages + kPage, kPage), 0);
    DWORD previous = 0x1234;
    EXPECT_FALSE(VirtualProtect(pages + 100, 2 * kPage, PAGE_READONLY, &previous));
    EXPECT_EQ(previous, 0x1234u);
    EXPECT_EQ(Query(pages).Protect, PAGE_READWRITE);
    pages[0] = 1;  // still writable
    munmap(pages, kPage);
    munmap(pages + 2 * kPage, kPage);
}

TEST(Memory, RequestedAddressIsTakenExactlyOrNotAtAll)
{
    const std::uintptr_t address = FreeAddress(4 * kPage);
    void* block = VirtualAlloc(reinterpret_cast<void*>(address + 10), kPage, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    ASSERT_EQ(block, reinterpret_cast<void*>(address));  // rounded down to its page
    EXPECT_EQ(VirtualAlloc(block, kPage, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE), nullptr);  // taken
    EXPECT_TRUE(VirtualFree(block, 0, MEM_RELEASE));
    EXPECT_EQ(Query(block).State, MEM_FREE);
}

TEST(Memory, ReservedPagesAreCommittedAndDecommittedInPlace)
{
    auto* reserved = static_cast<unsigned char*>(VirtualAlloc(nullptr, 4 * kPage, MEM_RESERVE, PAGE_NOACCESS));
    ASSERT_NE(reserved, nullptr);
    EXPECT_EQ(Query(reserved).State, MEM_RESERVE);

    unsigned char* page = reserved + kPage;
    EXPECT_EQ(VirtualAlloc(page + 8, 16, MEM_COMMIT, PAGE_READWRITE), page);
    page[0] = 42;
    EXPECT_EQ(Query(page).State, MEM_COMMIT);
    EXPECT_EQ(Query(page).AllocationBase, reserved);
    EXPECT_EQ(Query(page).RegionSize, kPage);

    EXPECT_TRUE(VirtualFree(page, kPage, MEM_DECOMMIT));
    EXPECT_EQ(Query(page).State, MEM_RESERVE);
    EXPECT_EQ(VirtualAlloc(page, kPage, MEM_COMMIT, PAGE_READWRITE), page);
    EXPECT_EQ(page[0], 0);  // decommitted contents are gone

    // Commits outside a reservation, and partial or foreign releases, fail as on Windows.
    EXPECT_EQ(VirtualAlloc(reserved + 3 * kPage, 2 * kPage, MEM_COMMIT, PAGE_READWRITE), nullptr);
    EXPECT_FALSE(VirtualFree(reserved, kPage, MEM_RELEASE));
    EXPECT_FALSE(VirtualFree(page, 0, MEM_RELEASE));
    EXPECT_TRUE(VirtualFree(reserved, 0, MEM_RELEASE));
    EXPECT_FALSE(VirtualFree(reserved, 0, MEM_RELEASE));
}

TEST(Memory, AllocationRefusesWhatWindowsRefuses)
{
    EXPECT_EQ(VirtualAlloc(nullptr, 0, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE), nullptr);
    EXPECT_EQ(VirtualAlloc(nullptr, kPage, MEM_COMMIT | MEM_RESERVE, 0x03), nullptr);
    EXPECT_EQ(VirtualAlloc(nullptr, kPage, MEM_RELEASE, PAGE_READWRITE), nullptr);
    EXPECT_EQ(VirtualAlloc(nullptr, kPage, 0, PAGE_READWRITE), nullptr);
}

TEST(Memory, QueryDescribesFreeSpaceAndLoadedCode)
{
    const std::uintptr_t free = FreeAddress(kPage);
    const MEMORY_BASIC_INFORMATION gap = Query(reinterpret_cast<void*>(free));
    EXPECT_EQ(gap.State, MEM_FREE);
    EXPECT_EQ(gap.AllocationBase, nullptr);
    EXPECT_GE(gap.RegionSize, kPage);

    const MEMORY_BASIC_INFORMATION code = Query(reinterpret_cast<const void*>(&Query));
    EXPECT_EQ(code.State, MEM_COMMIT);
    EXPECT_EQ(code.Protect, PAGE_EXECUTE_READ);
    EXPECT_EQ(code.Type, MEM_IMAGE);

    MEMORY_BASIC_INFORMATION info{};
    EXPECT_EQ(VirtualQuery(&info, &info, sizeof(info) - 1), 0u);
    EXPECT_EQ(VirtualQuery(reinterpret_cast<void*>(0x800000000000), &info, sizeof(info)), 0u);
}

TEST(Memory, SystemInfoAndInstructionCacheFlush)
{
    SYSTEM_INFO system{};
    GetSystemInfo(&system);
    EXPECT_EQ(system.dwPageSize, kPage);
    EXPECT_EQ(system.dwAllocationGranularity % system.dwPageSize, 0u);
    EXPECT_LT(system.lpMinimumApplicationAddress, system.lpMaximumApplicationAddress);
    EXPECT_GE(system.dwNumberOfProcessors, 1u);
    EXPECT_TRUE(FlushInstructionCache(GetCurrentProcess(), &system, sizeof(system)));
}

}  // namespace
