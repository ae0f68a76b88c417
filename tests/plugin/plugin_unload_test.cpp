// The engine frees the plugin's library as Windows frees a DLL: after the last handle goes, the library
// has left the process, and loading it again starts from its static initialisation. The loader keeps a
// library it marks NODELETE mapped for good, as it does for one that defines STB_GNU_UNIQUE symbols (g++
// gives them to inline and template statics): a reload would then find the static state the unload left.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/iserverplugin.h"
#include "tier1/interface.h"

namespace {

// Whether a mapping of the file at `path` (canonical) is in this process's address space.
bool IsMapped(const std::string& path)
{
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.ends_with(" " + path)) return true;
    return false;
}

class PluginUnload : public testing::TestWithParam<const char*> {};

TEST_P(PluginUnload, TheLibraryLeavesTheProcessAtEveryUnload)
{
    const std::string path = std::filesystem::canonical(GetParam()).string();
    ASSERT_FALSE(IsMapped(path));
    for (int load = 1; load <= 2; ++load) {
        SCOPED_TRACE("load " + std::to_string(load));
        void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        EXPECT_TRUE(IsMapped(path));
        auto createInterface = reinterpret_cast<CreateInterfaceFn>(dlsym(library, "CreateInterface"));
        ASSERT_NE(createInterface, nullptr);
        EXPECT_NE(createInterface(INTERFACEVERSION_ISERVERPLUGINCALLBACKS, nullptr), nullptr);
        ASSERT_EQ(dlclose(library), 0) << dlerror();
        EXPECT_FALSE(IsMapped(path)) << "the library stayed mapped after its last handle was closed";
    }
}

INSTANTIATE_TEST_SUITE_P(Builds, PluginUnload, testing::Values(KV_PLUGIN_LIBRARY, KV_STANDIN_PLUGIN_LIBRARY),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return std::string(info.index == 0 ? "Product" : "StandInEncoder");
                         });

}  // namespace
