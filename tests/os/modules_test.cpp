/*
 * Checks the module lookups from os/windows_api.h against what the dynamic loader itself reports
 * for the same objects. ObjectBase and ImageEnd take the loader's view from dladdr and the ELF
 * program headers, and SumOfBytes proves that a reported span can be read. The FixtureModule suite
 * opens the fixture library once for all its tests. The pin test opens and closes it itself, so
 * that its unload can be observed.
 */
#include "fixture_module.h"
#include "os/windows_api.h"

#include <gtest/gtest.h>

#include <cmath>
#include <dlfcn.h>
#include <link.h>
#include <string>
#include <sys/mman.h>

namespace {

// The loader's own idea of the object's base, to compare module handles with.
void* ObjectBase(const void* address)
{
    Dl_info info{};
    // dladdr returns 0 for an address outside every loaded object, and this then yields nullptr,
    // the value a failed handle lookup should match.
    return dladdr(address, &info) != 0 ? info.dli_fbase : nullptr;
}

// The end of the object's highest PT_LOAD segment, page-rounded.
std::uintptr_t ImageEnd(const void* address)
{
    Dl_info info{};
    link_map* map = nullptr;
    // The link map supplies l_addr, the load bias that turns each segment's p_vaddr into a live
    // address.
    if (dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0) return 0;
    // The ELF header and the program headers are read straight from the mapped image at its base.
    const auto* header = static_cast<const ElfW(Ehdr)*>(info.dli_fbase);
    const auto* segments =
        reinterpret_cast<const ElfW(Phdr)*>(static_cast<const char*>(info.dli_fbase) + header->e_phoff);
    std::uintptr_t end = 0;
    for (int i = 0; i < header->e_phnum; ++i) {
        if (segments[i].p_type == PT_LOAD)
            end = std::max<std::uintptr_t>(end, map->l_addr + segments[i].p_vaddr + segments[i].p_memsz);
    }
    // Rounds up to a 4096-byte page: an end of 0x12345 becomes 0x13000, and 0x13000 stays as it
    // is.
    return (end + 4095) & ~std::uintptr_t{4095};
}

// Reads every byte of [first, first + size): a gap or an inaccessible page would fault here. The image
// holds the address sanitizer's red zones between globals, which are readable memory all the same.
__attribute__((no_sanitize("address"))) unsigned SumOfBytes(std::uintptr_t first, std::size_t size)
{
    unsigned sum = 0;
    // The volatile reads cannot be dropped, so every byte of the span is touched.
    for (std::uintptr_t at = first; at < first + size; ++at)
        sum += *reinterpret_cast<const volatile unsigned char*>(at);
    return sum;
}

// A module found through an address inside it; pinned, it outlives its last unload, as a module with a
// detour still in place must. First the same without the pin: the unload really unloads.
TEST(ModuleByAddress, APinnedModuleOutlivesItsLastUnload)
{
    constexpr DWORD kFromAddress = GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS;
    // The unpinned pass runs first, and its dlclose must unload the fixture completely. The pinned
    // pass then starts from a fresh load, and that load stays mapped after this test.
    for (const DWORD flags : {kFromAddress, kFromAddress | GET_MODULE_HANDLE_EX_FLAG_PIN}) {
        void* const handle = dlopen(OS_FIXTURE_PATH, RTLD_NOW);
        ASSERT_NE(handle, nullptr) << dlerror();
        auto* const function = reinterpret_cast<int (*)(int)>(dlsym(handle, "FixtureFunction"));
        HMODULE module = nullptr;
        ASSERT_TRUE(GetModuleHandleExA(flags, reinterpret_cast<LPCSTR>(function), &module)) << flags;
        EXPECT_EQ(module, GetModuleHandleA("OsFixture.dll"));
        dlclose(handle);
        // A lookup by name after the last dlclose tells whether the fixture is still loaded.
        if ((flags & GET_MODULE_HANDLE_EX_FLAG_PIN) == 0) {
            EXPECT_EQ(GetModuleHandleA("OsFixture.dll"), nullptr) << "the unload must unload without a pin";
        } else {
            EXPECT_EQ(GetModuleHandleA("OsFixture.dll"), module);
            // The call only succeeds if the pinned code is still mapped.
            EXPECT_EQ(function(2), 7);
        }
    }
    // Starting from a non-null sentinel shows that a failed lookup writes nullptr. Address 16 lies
    // in no module.
    HMODULE none = reinterpret_cast<HMODULE>(1);
    EXPECT_FALSE(GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCSTR>(16), &none));
    EXPECT_EQ(none, nullptr);
}

class FixtureModule : public ::testing::Test {
protected:
    static void SetUpTestSuite() { handle_ = dlopen(OS_FIXTURE_PATH, RTLD_NOW); }
    static void TearDownTestSuite() { dlclose(handle_); }
    // Each test asserts the suite-wide load, so a failed dlopen fails every test with the loader's
    // message.
    void SetUp() override { ASSERT_NE(handle_, nullptr) << dlerror(); }

    static void* Symbol(const char* name) { return dlsym(handle_, name); }
    static inline void* handle_ = nullptr;
};

TEST_F(FixtureModule, NamesAreComparedAsWindowsComparesThem)
{
    void* const base = ObjectBase(Symbol("FixtureFunction"));
    ASSERT_NE(base, nullptr);
    // The full path in upper case must also match.
    std::string upperPath = OS_FIXTURE_PATH;
    for (char& c : upperPath) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

    const struct {
        std::string name;
        bool found;
    } cases[] = {
        {"OsFixture.dll", true}, {"osfixture.DLL", true}, {"OsFixture", true},  // ".dll" implied
        {"OSFIXTURE", true},     {upperPath, true},       {"OsFixture.", false},  // "no extension"
        {"OsFixture.so", false}, {"Fixture.dll", false},  {"", false},           {"/elsewhere/OsFixture.dll", false},
    };
    for (const auto& c : cases) {
        // A name that is found must yield exactly the loader's base, not just any non-null handle.
        EXPECT_EQ(GetModuleHandleA(c.name.c_str()), c.found ? base : nullptr) << '"' << c.name << '"';
    }
}

TEST_F(FixtureModule, ImageSpanIsTheReadablePartFromTheBase)
{
    HMODULE module = GetModuleHandleA("OsFixture.dll");
    MODULEINFO info{};
    ASSERT_TRUE(K32GetModuleInformation(GetCurrentProcess(), module, &info, sizeof(info)));
    EXPECT_EQ(info.lpBaseOfDll, module);
    EXPECT_EQ(info.EntryPoint, nullptr);  // a shared object without an entry point

    const auto base = reinterpret_cast<std::uintptr_t>(info.lpBaseOfDll);
    const auto code = reinterpret_cast<std::uintptr_t>(Symbol("FixtureFunction"));
    const auto pages = reinterpret_cast<std::uintptr_t>(Symbol("FixturePages"));
    // The span must cover the code and every fixture page, and it must end no later than the last
    // loaded segment.
    EXPECT_GT(base + info.SizeOfImage, code);
    EXPECT_GE(base + info.SizeOfImage, pages + kFixturePageCount * kFixturePageSize);
    EXPECT_LE(base + info.SizeOfImage, ImageEnd(module));

    // SumOfBytes would fault on any unreadable page inside the span.
    EXPECT_NE(SumOfBytes(base, info.SizeOfImage), 0u);
}

TEST_F(FixtureModule, ImageSpanStopsBeforeAnInaccessiblePage)
{
    HMODULE module = GetModuleHandleA("OsFixture.dll");
    auto* middle =
        const_cast<unsigned char*>(static_cast<const unsigned char*>(Symbol("FixturePages"))) + kFixturePageSize;
    // The second fixture page becomes inaccessible, and the span must then end where that page
    // begins.
    ASSERT_EQ(mprotect(middle, kFixturePageSize, PROT_NONE), 0);
    MODULEINFO info{};
    const BOOL ok = K32GetModuleInformation(GetCurrentProcess(), module, &info, sizeof(info));
    // Protection is restored before the asserts, so a failing assert cannot leave the page
    // unreadable for the later tests.
    ASSERT_EQ(mprotect(middle, kFixturePageSize, PROT_READ), 0);
    ASSERT_TRUE(ok);
    EXPECT_EQ(static_cast<unsigned char*>(info.lpBaseOfDll) + info.SizeOfImage, middle);
}

TEST(Modules, NullNameIsTheMainProgram)
{
    // A static object lies in the main program's image, so its base is the expected handle.
    static const int inMainProgram = 0;
    HMODULE module = GetModuleHandleA(nullptr);
    EXPECT_EQ(module, ObjectBase(&inMainProgram));

    MODULEINFO info{};
    ASSERT_TRUE(K32GetModuleInformation(GetCurrentProcess(), module, &info, sizeof(info)));
    const auto* entry = static_cast<const unsigned char*>(info.EntryPoint);
    EXPECT_GE(entry, static_cast<const unsigned char*>(module));
    EXPECT_LT(entry, static_cast<const unsigned char*>(module) + info.SizeOfImage);
}

TEST(Modules, SystemLibraryKeepsItsOwnExtension)
{
    void* libm = dlopen("libm.so.6", RTLD_NOW);
    ASSERT_NE(libm, nullptr);
    // A system library is matched case-insensitively on its own ".so.6" name.
    EXPECT_EQ(GetModuleHandleA("LIBM.so.6"), ObjectBase(dlsym(libm, "cos")));
    // A bare "libm" gets ".dll" appended, so it matches nothing.
    EXPECT_EQ(GetModuleHandleA("libm"), nullptr);  // looks for libm.dll
    dlclose(libm);
}

TEST(Modules, ModuleInformationRefusesBadArguments)
{
    HMODULE module = GetModuleHandleA(nullptr);
    MODULEINFO info{};
    int notAModule = 0;
    // The calls reject, in turn, a null process, a size one byte short, a null output, a stack
    // address that is not a module, and a null module.
    EXPECT_FALSE(K32GetModuleInformation(nullptr, module, &info, sizeof(info)));
    EXPECT_FALSE(K32GetModuleInformation(GetCurrentProcess(), module, &info, sizeof(info) - 1));
    EXPECT_FALSE(K32GetModuleInformation(GetCurrentProcess(), module, nullptr, sizeof(info)));
    EXPECT_FALSE(K32GetModuleInformation(GetCurrentProcess(), &notAModule, &info, sizeof(info)));
    EXPECT_FALSE(K32GetModuleInformation(GetCurrentProcess(), nullptr, &info, sizeof(info)));
}

}  // namespace
