/*
 * Tests the single, process-wide module list returned by GetModules: constructing a Module appends
 * it, and destroying one removes every entry pointing at it while leaving the rest in order.
 * Snapshot copies the list as it stands, and each test compares against a copy taken first, since
 * other modules may already be registered.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "plugin/module.h"

using namespace kv::plugin;

namespace {

class NamedModule : public Module {
public:
    explicit NamedModule(const char* name) : name_(name) {}
    bool Load() override { return true; }
    void Unload() override {}
    const char* GetName() override { return name_; }

private:
    const char* name_;
};

std::vector<Module*> Snapshot()
{
    return {GetModules().begin(), GetModules().end()};
}

TEST(ModuleRegistry, IsOneListForTheProcess)
{
    EXPECT_EQ(&GetModules(), &GetModules());
}

TEST(ModuleRegistry, ConstructionAppendsInOrderAndDestructionRemovesOnlyItself)
{
    const std::vector<Module*> before = Snapshot();
    auto* first = new NamedModule("first");
    auto* second = new NamedModule("second");
    auto* third = new NamedModule("third");

    std::vector<Module*> expected = before;
    expected.insert(expected.end(), {first, second, third});
    EXPECT_EQ(Snapshot(), expected);

    delete second;
    expected.erase(std::find(expected.begin(), expected.end(), second));
    EXPECT_EQ(Snapshot(), expected);

    delete first;
    delete third;
    EXPECT_EQ(Snapshot(), before);
}

TEST(ModuleRegistry, DestructionRemovesEveryEntryOfTheObject)
{
    const std::vector<Module*> before = Snapshot();
    auto* twice = new NamedModule("twice");
    NamedModule other("other");
    // A second entry for the same object, made by hand, to show that destruction removes both.
    GetModules().push_back(twice);
    ASSERT_EQ(std::count(GetModules().begin(), GetModules().end(), twice), 2);

    delete twice;
    EXPECT_EQ(std::count(GetModules().begin(), GetModules().end(), twice), 0);
    // other was registered after twice, so once both twice entries are gone it is last.
    EXPECT_EQ(Snapshot().back(), &other);
    EXPECT_EQ(Snapshot().size(), before.size() + 1);
}

}  // namespace
