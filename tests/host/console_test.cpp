#include "engine/console/console.h"

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "console_lines.h"
#include "tier1/convar.h"

namespace {

using testing::ElementsAre;

// A command that records each call's arguments, and can stand for another module's object.
class ProbeCommand final : public ConCommand {
public:
    ProbeCommand(const char* name, CVarDLLIdentifier_t owner = 0)
        : ConCommand(name, static_cast<FnCommandCallback_t>(nullptr)), m_owner(owner)
    {}

    void Dispatch(const CCommand& command) override
    {
        std::vector<std::string> args;
        for (int i = 0; i < command.ArgC(); ++i) args.emplace_back(command.Arg(i));
        calls.push_back(args);
        wholeLines.emplace_back(command.GetCommandString());
        if (onDispatch) onDispatch();
    }
    CVarDLLIdentifier_t GetDLLIdentifier() const override { return m_owner; }

    std::vector<std::vector<std::string>> calls;
    std::vector<std::string> wholeLines;
    std::function<void()> onDispatch;

private:
    CVarDLLIdentifier_t m_owner;
};

class EngineConsoleTest : public testing::Test {
protected:
    void SetUp() override
    {
        console.RegisterConCommand(&probe);
        console.RegisterConCommand(&var);
    }

    host::Console console;
    ProbeCommand probe{"probe"};
    ConVar var{"test_var", "7", 0, "A variable of the tests"};
    kv::test::ConsoleCapture spew;
};

TEST_F(EngineConsoleTest, TokenizesEachCommandWithTheDefaultBreakSet)
{
    console.Execute("probe a:b \"c d\" {x}; PROBE 'q'(r)");
    ASSERT_EQ(probe.calls.size(), 2u);
    EXPECT_THAT(probe.calls[0], ElementsAre("probe", "a", ":", "b", "c d", "{", "x", "}"));
    EXPECT_THAT(probe.calls[1], ElementsAre("PROBE", "'", "q", "'", "(", "r", ")"));
    EXPECT_EQ(probe.wholeLines[0], "probe a:b \"c d\" {x}");
}

TEST_F(EngineConsoleTest, KeepsQuotedSemicolonsInsideTheirCommand)
{
    console.Execute("probe \"spec_mode 4; spec_player x\";probe");
    ASSERT_EQ(probe.calls.size(), 2u);
    EXPECT_THAT(probe.calls[0], ElementsAre("probe", "spec_mode 4; spec_player x"));
    EXPECT_THAT(probe.calls[1], ElementsAre("probe"));
}

TEST_F(EngineConsoleTest, SetsAndShowsVariables)
{
    console.Execute("test_var 5");
    EXPECT_EQ(var.GetInt(), 5);
    console.Execute("test_var \"a b\"");
    EXPECT_STREQ(var.GetString(), "a b");
    // More than one argument: the rest of the line as typed.
    console.Execute("test_var 1 2");
    EXPECT_STREQ(var.GetString(), "1 2");
    console.Execute("test_var");
    EXPECT_THAT(
        HostConsoleLines(spew),
        ElementsAre("[ConMsg] \"test_var\" = \"1 2\" ( def. \"7\" )\\n", "[ConMsg]  - A variable of the tests\\n"));
}

TEST_F(EngineConsoleTest, ReportsUnknownCommandsAndGoesOn)
{
    console.Execute("nope 1; probe");
    EXPECT_THAT(HostConsoleLines(spew), ElementsAre("[ConMsg] Unknown command \"nope\"\\n"));
    EXPECT_EQ(probe.calls.size(), 1u);
}

TEST_F(EngineConsoleTest, SkipsCommandsTooLongForTheTokenizer)
{
    console.Execute("probe " + std::string(600, 'x') + "; probe short");
    ASSERT_EQ(probe.calls.size(), 1u);
    EXPECT_THAT(probe.calls[0], ElementsAre("probe", "short"));
    EXPECT_THAT(HostConsoleLines(spew), ElementsAre(testing::StartsWith("[Warning] ")));
}

TEST_F(EngineConsoleTest, RunsTextQueuedByACommandAfterTheRestOfTheBuffer)
{
    ProbeCommand queue{"queue"};
    queue.onDispatch = [this] { console.AddText("probe later"); };
    console.RegisterConCommand(&queue);
    console.AddText("queue; probe now");
    console.AddText("probe next");
    console.ExecuteBuffer();
    ASSERT_EQ(probe.calls.size(), 3u);
    EXPECT_EQ(probe.calls[0][1], "now");
    EXPECT_EQ(probe.calls[1][1], "next");
    EXPECT_EQ(probe.calls[2][1], "later");
}

TEST_F(EngineConsoleTest, FindsByNameWithoutRegardToCase)
{
    EXPECT_EQ(console.FindCommand("PROBE"), &probe);
    EXPECT_EQ(console.FindVar("Test_Var"), &var);
    EXPECT_EQ(console.FindVar("probe"), nullptr);
    EXPECT_EQ(console.FindCommand("test_var"), nullptr);
    EXPECT_EQ(console.FindCommandBase("test_var"), &var);
}

TEST_F(EngineConsoleTest, UnregistersOneModulesObjectsByItsIdentifier)
{
    ProbeCommand other{"other", 3};
    ProbeCommand another{"another", 3};
    console.RegisterConCommand(&other);
    console.RegisterConCommand(&another);
    ASSERT_EQ(console.GetCommandBaseCount(), 4);

    console.UnregisterConCommands(3);
    EXPECT_EQ(console.FindCommand("other"), nullptr);
    EXPECT_EQ(console.FindCommand("another"), nullptr);
    EXPECT_EQ(console.GetCommandBaseCount(), 2);
    EXPECT_EQ(console.GetCommandBase(0), &probe);
    EXPECT_EQ(console.GetCommandBase(1), &var);
    EXPECT_EQ(console.GetCommandBase(2), nullptr);

    console.UnregisterConCommand(&probe);
    console.Execute("probe");
    EXPECT_TRUE(probe.calls.empty());
}

TEST_F(EngineConsoleTest, KeepsTheFirstObjectOfAName)
{
    ProbeCommand twin{"Probe"};
    console.RegisterConCommand(&twin);
    console.Execute("probe");
    EXPECT_EQ(probe.calls.size(), 1u);
    EXPECT_TRUE(twin.calls.empty());
    EXPECT_THAT(HostConsoleLines(spew), ElementsAre(testing::HasSubstr("\"Probe\" is already registered")));
}

}  // namespace
