#include <dlfcn.h>

#include <gtest/gtest.h>

#include <cstdint>

#include "patch/pattern_scanner.h"

using namespace kv::patch;

namespace {

constexpr const char* kFixtureName = "scan_fixture.dll";
constexpr const char* kLoadAndMarker = "8B 3D ?? ?? ?? ?? 5A C3 17 E2 9B 6D 31 84";

// One test: the module must be absent first, then loaded.
TEST(FindPattern, SearchesOnlyLoadedModulesAndResolvesDisplacements)
{
    EXPECT_EQ(FindPattern(kFixtureName, kLoadAndMarker, 0, 0), nullptr);
    EXPECT_EQ(dlopen(KV_SCAN_FIXTURE, RTLD_NOW | RTLD_NOLOAD), nullptr) << "FindPattern loaded the module";

    void* module = dlopen(KV_SCAN_FIXTURE, RTLD_NOW);
    ASSERT_NE(module, nullptr) << dlerror();
    const auto* fixture = static_cast<const std::uint8_t*>(dlsym(module, "kv_scan_fixture"));
    ASSERT_NE(fixture, nullptr);

    EXPECT_EQ(FindPattern(kFixtureName, kLoadAndMarker, 0, 0), fixture);  // the first of two copies
    EXPECT_EQ(FindPattern(kFixtureName, kLoadAndMarker, 6, 0), fixture + 6);
    // The displacement F0 FF FF FF at match + 2, resolved against the instruction's end.
    EXPECT_EQ(FindPattern(kFixtureName, kLoadAndMarker, 2, 4), fixture + 2 + 4 - 16);
    EXPECT_EQ(FindPattern(kFixtureName, "5A C3 17 E2 9B 6D 31 84 8B 3D F0 FF FF FF 5A C3 17 E2 9B 6D 31 85", 0, 0),
              nullptr);
    EXPECT_EQ(FindPattern(kFixtureName, "8B 3D ?? ?? ?? ?? 5A C3 17 E2 9B 6D 31 8", 0, 0), nullptr);
    dlclose(module);
}

}  // namespace
