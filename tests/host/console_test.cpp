#include "engine/console/console.h"
#include "engine/console/console_commands.h"

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <memory>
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

// An object registered with the game's console registry (vstdlib's) for as long as this lives: the
// registry outlives each test, and must let the object go before it is destroyed.
class Registration {
public:
    Registration(ICvar* registry, ConCommandBase* object) : m_registry(registry), m_object(object)
    {
        m_registry->RegisterConCommand(m_object);
    }
    ~Registration()
    {
        if (m_object->IsRegistered()) m_registry->UnregisterConCommand(m_object);
    }
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;

private:
    ICvar* m_registry;
    ConCommandBase* m_object;
};

class EngineConsoleTest : public testing::Test {
protected:
    ICvar* cvar() const { return console.Cvar(); }
    // The registry's list, from the most recently registered object.
    std::vector<ConCommandBase*> Listed() const
    {
        std::vector<ConCommandBase*> objects;
        for (ConCommandBase* object = cvar()->GetCommands(); object; object = object->GetNext())
            objects.push_back(object);
        return objects;
    }

    kv::host::Console console;
    ProbeCommand probe{"probe"};
    ConVar var{"test_var", "7", 0, "A variable of the tests"};
    Registration m_probeRegistration{cvar(), &probe};
    Registration m_varRegistration{cvar(), &var};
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
    const Registration registration(cvar(), &queue);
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
    EXPECT_EQ(cvar()->FindCommand("PROBE"), &probe);
    EXPECT_EQ(cvar()->FindVar("Test_Var"), &var);
    EXPECT_EQ(cvar()->FindVar("probe"), nullptr);
    EXPECT_EQ(cvar()->FindCommand("test_var"), nullptr);
    EXPECT_EQ(cvar()->FindCommandBase("test_var"), &var);
}

TEST_F(EngineConsoleTest, UnregistersOneModulesObjectsByItsIdentifier)
{
    ProbeCommand other{"other", 3};
    ProbeCommand another{"another", 3};
    const Registration otherRegistration(cvar(), &other);
    const Registration anotherRegistration(cvar(), &another);
    EXPECT_THAT(Listed(), testing::IsSupersetOf(std::vector<ConCommandBase*>{&probe, &var, &other, &another}));

    cvar()->UnregisterConCommands(3);
    EXPECT_EQ(cvar()->FindCommand("other"), nullptr);
    EXPECT_EQ(cvar()->FindCommand("another"), nullptr);
    EXPECT_THAT(Listed(), testing::IsSupersetOf(std::vector<ConCommandBase*>{&probe, &var}));
    EXPECT_THAT(Listed(), testing::Not(testing::Contains(&other)));

    cvar()->UnregisterConCommand(&probe);
    console.Execute("probe");
    EXPECT_TRUE(probe.calls.empty());
}

// The game's registry links a second command of a name in front of the first (only variables are
// linked to the first of their name): it answers until it goes.
TEST_F(EngineConsoleTest, ASecondCommandOfANameAnswersUntilItGoes)
{
    ProbeCommand twin{"Probe"};
    const Registration registration(cvar(), &twin);
    console.Execute("probe");
    EXPECT_TRUE(probe.calls.empty());
    EXPECT_EQ(twin.calls.size(), 1u);
    cvar()->UnregisterConCommand(&twin);
    console.Execute("probe");
    EXPECT_EQ(probe.calls.size(), 1u);
}

// The engine's walk into competitive mode holds each registered variable inside its competitive
// range, reading and writing the competitive members in place.
TEST_F(EngineConsoleTest, CompetitiveModeHoldsEveryVariableInsideItsCompetitiveRange)
{
    // On the heap, so a walk that reached past the variable's end would be reported.
    auto limited = std::make_unique<ConVar>("test_competitive_var", "50", 0, "", false, 0.0f, false, 0.0f, true, 10.0f,
                                            true, 20.0f, nullptr);
    Registration registration(cvar(), limited.get());
    EXPECT_GE(kv::host::ApplyCompetitiveMode(cvar(), true), 1);
    EXPECT_EQ(limited->GetInt(), 20);
    EXPECT_TRUE(limited->IsCompetitiveRestricted());
    EXPECT_FALSE(var.IsCompetitiveRestricted());  // no competitive range
    EXPECT_EQ(var.GetInt(), 7);
    limited->SetValue(5);
    EXPECT_EQ(limited->GetInt(), 10);

    kv::host::ApplyCompetitiveMode(cvar(), false);
    EXPECT_FALSE(limited->IsCompetitiveRestricted());
    limited->SetValue(5);
    EXPECT_EQ(limited->GetInt(), 5);
}

}  // namespace
