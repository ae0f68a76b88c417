/*
 * Tests the plugin's module load and unload report, along with its trivial server callbacks.
 * ScriptedModule logs every Load and Unload to g_calls and returns the outcome it was given; the
 * test builds expected console writes (prefix, channel, colour and text) and compares what
 * ConsoleCapture recorded around LoadModules and UnloadModules. The parameter gives each of the
 * four modules its load result.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugin/module.h"
#include "plugin/plugin.h"
#include "support/console_capture.h"

using namespace kv::plugin;
using namespace kv::sdk;

namespace {

std::vector<std::string> g_calls;

class ScriptedModule : public Module {
public:
    ScriptedModule(const char* name, bool loads) : name_(name), loads_(loads) {}
    bool Load() override
    {
        g_calls.push_back(std::string("Load ") + name_);
        return loads_;
    }
    void Unload() override { g_calls.push_back(std::string("Unload ") + name_); }
    const char* GetName() override { return name_; }

private:
    const char* name_;
    bool loads_;
};

struct Expected {
    SpewChannel channel;
    bool teal;  // the "[kelvarin] " prefix in its colour
    bool green;
    std::string text;
};

// The write counts must match exactly; a colour is compared only when teal or green is expected,
// so plain Msg and Warning writes are checked on channel and text alone.
void ExpectReport(const std::vector<kv::test::ConsoleWrite>& writes, const std::vector<Expected>& expected)
{
    ASSERT_EQ(writes.size(), expected.size());
    const Color teal(0, 153, 153, 255), green(0, 153, 0, 255);
    for (size_t i = 0; i < writes.size(); ++i) {
        SCOPED_TRACE("write " + std::to_string(i) + ": " + expected[i].text);
        EXPECT_EQ(writes[i].channel, expected[i].channel);
        EXPECT_EQ(writes[i].text, expected[i].text);
        if (expected[i].teal || expected[i].green) {
            ASSERT_TRUE(writes[i].color.has_value());
            EXPECT_TRUE(*writes[i].color == (expected[i].teal ? teal : green));
        }
    }
}

// Every report line is two writes: this teal prefix first, then the line itself.
const Expected kPrefix{SpewChannel::ConColorMsg, true, false, "[kelvarin] "};

// Four modules as the plugin has them, each told whether its load succeeds.
class LoadReport : public ::testing::TestWithParam<std::vector<bool>> {};

TEST_P(LoadReport, CountsLoadedModulesAndUnloadsEveryOneInLoadOrder)
{
    // The registry must be empty, so the four modules built here are the only ones LoadModules
    // sees; destroying the unique_ptrs at the end takes them off the list again.
    ASSERT_TRUE(GetModules().empty());
    const char* names[] = {"DemoParticleFix", "NoSteam", "Recorder", "Resolution"};
    const std::vector<bool>& loads = GetParam();
    std::vector<std::unique_ptr<ScriptedModule>> modules;
    for (size_t i = 0; i < 4; ++i) modules.push_back(std::make_unique<ScriptedModule>(names[i], loads[i]));
    // Cleared after construction, so only the calls made by LoadModules and UnloadModules are
    // compared.
    g_calls.clear();

    std::vector<Expected> expected{kPrefix, {SpewChannel::Msg, false, false, "Loading modules...\n"}};
    int loaded = 0;
    // Example {true, true, false, true}: Recorder gets a "- Recorder" warning in place of a green
    // "+" line, and the summary reads "Loaded 3/4 modules!".
    for (size_t i = 0; i < 4; ++i) {
        expected.push_back(kPrefix);
        if (loads[i]) {
            ++loaded;
            expected.push_back({SpewChannel::ConColorMsg, false, true, std::string("+ ") + names[i] + "\n"});
        } else {
            expected.push_back({SpewChannel::Warning, false, false, std::string("- ") + names[i] + "\n"});
        }
    }
    expected.push_back(kPrefix);
    expected.push_back({SpewChannel::Msg, false, false, "Loaded " + std::to_string(loaded) + "/4 modules!\n"});
    {
        kv::test::ConsoleCapture console;
        LoadModules();
        ExpectReport(console.Writes(), expected);
    }

    // Unloading lists and unloads all four modules, including any whose Load returned false, and
    // the count is always 4.
    expected = {kPrefix, {SpewChannel::Msg, false, false, "Unloading modules...\n"}};
    for (const char* name : names) {
        expected.push_back(kPrefix);
        expected.push_back({SpewChannel::Warning, false, false, std::string("- ") + name + "\n"});
    }
    expected.push_back(kPrefix);
    expected.push_back({SpewChannel::Msg, false, false, "Unloaded 4 modules!\n"});
    {
        kv::test::ConsoleCapture console;
        UnloadModules();
        ExpectReport(console.Writes(), expected);
    }

    EXPECT_EQ(
        g_calls,
        (std::vector<std::string>{"Load DemoParticleFix", "Load NoSteam", "Load Recorder", "Load Resolution",
                                  "Unload DemoParticleFix", "Unload NoSteam", "Unload Recorder", "Unload Resolution"}));
}

INSTANTIATE_TEST_SUITE_P(Outcomes, LoadReport,
                         ::testing::Values(std::vector<bool>{true, true, true, true},
                                           std::vector<bool>{false, false, false, false},
                                           std::vector<bool>{true, true, false, true}));

TEST(PluginOperations, EmptyCallbacksAndDescription)
{
    // The engine's view: the plugin through its interface table.
    IServerPluginCallbacks& plugin = g_MyPlugin;
    // allow and reject are preset so the checks below show that the callbacks leave them
    // untouched.
    bool allow = true;
    char reject[8] = "";
    EXPECT_EQ(plugin.ClientConnect(&allow, nullptr, "name", "addr", reject, sizeof(reject)), PLUGIN_CONTINUE);
    EXPECT_EQ(plugin.NetworkIDValidated("name", "id"), PLUGIN_CONTINUE);
    EXPECT_TRUE(allow);
    EXPECT_STREQ(reject, "");
    EXPECT_STREQ(plugin.GetPluginDescription(), "kelvarin 0.0.1 (9d41c7b)");
}

}  // namespace
