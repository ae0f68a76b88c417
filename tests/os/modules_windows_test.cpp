// Module lookup on Windows: the loader's own answers, as the scanner and the hooks rely on them.
#include <gtest/gtest.h>

#include "fixture_module.h"
#include "os/windows_api.h"

namespace {

HMODULE Fixture()
{
    static HMODULE module = LoadLibraryA(OS_FIXTURE_PATH);
    return module;
}

TEST(WindowsModules, FoundByNameWhateverItsCaseWithDllImplied)
{
    ASSERT_NE(Fixture(), nullptr);
    for (const char* name : {"OsFixture.dll", "osfixture.DLL", "OSFIXTURE", "OsFixture"}) {
        EXPECT_EQ(GetModuleHandleA(name), Fixture()) << name;
    }
    EXPECT_EQ(GetModuleHandleA("kernel32"), GetModuleHandleA("KERNEL32.DLL"));
    EXPECT_NE(GetModuleHandleA("kernel32"), nullptr);
    EXPECT_EQ(GetModuleHandleA("NoSuchModule"), nullptr);
    EXPECT_EQ(GetModuleHandleA("OsFixture.exe"), nullptr);
}

// The image reported spans the module's code and data, from its headers on, and every byte of it is
// mapped (the scanner reads it all).
TEST(WindowsModules, ImageBoundsHoldTheModulesCodeAndData)
{
    for (HMODULE module : {Fixture(), GetModuleHandleA("kernel32"), GetModuleHandleA("msvcrt")}) {
        ASSERT_NE(module, nullptr);
        MODULEINFO info{};
        ASSERT_TRUE(K32GetModuleInformation(GetCurrentProcess(), module, &info, sizeof(info)));
        EXPECT_EQ(info.lpBaseOfDll, module);
        const auto* dos = static_cast<const IMAGE_DOS_HEADER*>(info.lpBaseOfDll);
        const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(reinterpret_cast<const char*>(dos) + dos->e_lfanew);
        EXPECT_EQ(info.SizeOfImage, nt->OptionalHeader.SizeOfImage);
        const auto begin = reinterpret_cast<std::uintptr_t>(info.lpBaseOfDll);
        for (std::uintptr_t page = begin; page < begin + info.SizeOfImage; page += 4096) {
            MEMORY_BASIC_INFORMATION region{};
            ASSERT_EQ(VirtualQuery(reinterpret_cast<void*>(page), &region, sizeof(region)), sizeof(region));
            EXPECT_EQ(region.State, static_cast<DWORD>(MEM_COMMIT));
            EXPECT_EQ(region.AllocationBase, info.lpBaseOfDll);
        }
    }
    MODULEINFO fixture{};
    ASSERT_TRUE(K32GetModuleInformation(GetCurrentProcess(), Fixture(), &fixture, sizeof(fixture)));
    const auto begin = reinterpret_cast<std::uintptr_t>(fixture.lpBaseOfDll);
    for (const void* inside : {reinterpret_cast<const void*>(GetProcAddress(Fixture(), "FixtureFunction")),
                               reinterpret_cast<const void*>(GetProcAddress(Fixture(), "FixturePages"))}) {
        ASSERT_NE(inside, nullptr);
        const auto address = reinterpret_cast<std::uintptr_t>(inside);
        EXPECT_GE(address, begin);
        EXPECT_LT(address, begin + fixture.SizeOfImage);
    }
}

// A module found through an address inside it; pinned, it outlives more unloads than loads, as a
// module with a detour still in place must.
TEST(WindowsModules, APinnedModuleOutlivesItsLastUnload)
{
    const HMODULE loaded = LoadLibraryA(OS_FIXTURE_PATH);
    ASSERT_NE(loaded, nullptr);
    auto* const function =
        reinterpret_cast<int (*)(int)>(reinterpret_cast<void*>(GetProcAddress(loaded, "FixtureFunction")));
    HMODULE module = nullptr;
    ASSERT_TRUE(GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                                   reinterpret_cast<LPCSTR>(function), &module));
    EXPECT_EQ(module, loaded);
    FreeLibrary(loaded);
    FreeLibrary(loaded);
    EXPECT_EQ(GetModuleHandleA("OsFixture.dll"), module);
    EXPECT_EQ(function(2), 7);
}

}  // namespace
