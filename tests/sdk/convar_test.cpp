// Console objects: pending until the module registers, registration with the engine's console
// under one identifier, unregistration, values, references and member commands.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fake_cvar.h"
#include "support/console_capture.h"
#include "tier1/convar.h"
#include "tier1/tier1.h"
#include "vgui_controls/Controls.h"

using namespace kv::sdk;

// Made during static initialisation, before the console exists.
static ConVar sdk_test_static_var("sdk_test_static_var", "5", 0, "a variable made at static initialisation");
// Like the variable above, constructed before any console exists, so it stays pending until
// ConVar_Register.
static ConCommand sdk_test_static_command(
    "sdk_test_static_command", [](const CCommand&) {}, "a command made at static initialisation");

namespace {

// The engine's console, connected through the tier1 connection as the plugin does it.
class ConsoleTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Set before connecting so the factory has this console to give. The assert checks that
        // ConnectTier1Libraries stored it in cvar.
        g_FactoryCvar = &m_console;
        CreateInterfaceFn factories[] = {&FakeCvarFactory};
        ConnectTier1Libraries(factories, 1);
        ASSERT_EQ(cvar, static_cast<ICvar*>(&m_console));
    }

    void TearDown() override
    {
        // Unregistered while cvar still points at this console, so the static objects are pending
        // again when the next test starts.
        ConVar_Unregister();
        DisconnectTier1Libraries();
        g_FactoryCvar = nullptr;
    }

    FakeCvar m_console;
};

TEST_F(ConsoleTest, StaticObjectsWaitUntilRegistrationThenRegisterInConstructionOrder)
{
    // Constructed but not yet registered, and the console holds nothing.
    EXPECT_FALSE(sdk_test_static_var.IsRegistered());
    EXPECT_TRUE(m_console.m_objects.empty());

    ConVar_Register(FCVAR_CLIENTDLL);

    // The controls library's variables were made before every other static object.
    const std::vector<std::string> names = m_console.Names();
    // At least the three controls variables plus the two static objects of this file.
    ASSERT_GE(names.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 3),
              (std::vector<std::string>{"panel_test_title_safe", "tf_debug_tabcontainer", "vgui_cache_res_files"}));
    EXPECT_TRUE(m_console.Has("sdk_test_static_var"));
    EXPECT_TRUE(m_console.Has("sdk_test_static_command"));
    EXPECT_TRUE(sdk_test_static_var.IsRegistered());
    EXPECT_TRUE(sdk_test_static_var.IsFlagSet(FCVAR_CLIENTDLL));
    EXPECT_EQ(sdk_test_static_var.GetDLLIdentifier(), 7);  // the console's first identifier
    EXPECT_STREQ(vgui::GetControlsModuleName(), "");  // nothing initialised the controls yet

    // Registering twice changes nothing.
    ConVar_Register();
    // A second ConVar_Register adds no duplicates.
    EXPECT_EQ(m_console.Names(), names);
}

TEST_F(ConsoleTest, ObjectsMadeAfterRegistrationRegisterAtOnceAndLeaveOnDestruction)
{
    ConVar_Register();
    const std::size_t before = m_console.m_objects.size();
    {
        // Registration already happened, so a new object registers in its constructor.
        ConVar late("sdk_test_late_var", "1", 0, "made after registration");
        EXPECT_TRUE(late.IsRegistered());
        EXPECT_EQ(m_console.FindVar("sdk_test_late_var"), &late);
    }
    EXPECT_FALSE(m_console.Has("sdk_test_late_var"));
    // Destruction removes just this one object, by a single unregistration.
    EXPECT_EQ(m_console.m_singleUnregistrations, 1);
    EXPECT_EQ(m_console.m_objects.size(), before);
}

TEST_F(ConsoleTest, UnregisterRemovesTheModuleAndRegisterBringsItBack)
{
    ConVar_Register();
    ASSERT_TRUE(m_console.Has("sdk_test_static_var"));

    // Another module's object under another identifier stays.
    struct ForeignObject : ConCommandBase {
        const char* GetName() const override { return "foreign"; }
        // An identifier other than the module's, so ConVar_Unregister leaves this object in place.
        CVarDLLIdentifier_t GetDLLIdentifier() const override { return 99; }
    } foreign;
    m_console.RegisterConCommand(&foreign);

    ConVar_Unregister();
    EXPECT_EQ(m_console.m_objects, std::vector<ConCommandBase*>{&foreign});
    EXPECT_FALSE(sdk_test_static_var.IsRegistered());

    // A plugin loaded again in the same library lifetime registers everything again.
    ConVar_Register();
    EXPECT_TRUE(m_console.Has("sdk_test_static_var"));
    EXPECT_TRUE(sdk_test_static_var.IsRegistered());
    // Registering again hands out the next identifier, 8 after 7, not the old one.
    EXPECT_EQ(sdk_test_static_var.GetDLLIdentifier(), 8);
    // Removed by hand because it is a local and would otherwise dangle in the fixture's console.
    m_console.UnregisterConCommand(&foreign);
}

TEST_F(ConsoleTest, CustomAccessorDecidesRegistration)
{
    struct RefuseCommands final : IConCommandBaseAccessor {
        bool RegisterConCommandBase(ConCommandBase* object) override
        {
            // Returning false leaves a command unregistered; this accessor registers the variables
            // itself.
            if (object->IsCommand()) return false;
            cvar->RegisterConCommand(object);
            return true;
        }
    } accessor;
    ConVar_Register(0, &accessor);
    EXPECT_TRUE(m_console.Has("sdk_test_static_var"));
    EXPECT_FALSE(m_console.Has("sdk_test_static_command"));
    EXPECT_FALSE(sdk_test_static_command.IsRegistered());
}

TEST(ConVarRegistration, WithoutConsoleNothingRegisters)
{
    // No fixture is connected here, so cvar is null and ConVar_Register has no console to register
    // with.
    ASSERT_EQ(cvar, nullptr);
    ConVar_Register();
    EXPECT_FALSE(sdk_test_static_var.IsRegistered());
    ConVar_Unregister();
}

TEST(ConVarValues, ReadingsAndSetters)
{
    ConVar var("sdk_test_values", "0.25", 0, "help");
    EXPECT_STREQ(var.GetString(), "0.25");
    EXPECT_FLOAT_EQ(var.GetFloat(), 0.25f);
    // GetInt of "0.25" is 0, the value truncated.
    EXPECT_EQ(var.GetInt(), 0);
    EXPECT_STREQ(var.GetHelpText(), "help");
    EXPECT_FALSE(var.IsCommand());

    var.SetValue(60);
    EXPECT_STREQ(var.GetString(), "60");
    EXPECT_EQ(var.GetInt(), 60);
    EXPECT_TRUE(var.GetBool());

    var.SetValue("h264_vulkan");
    EXPECT_STREQ(var.GetString(), "h264_vulkan");
    EXPECT_EQ(var.GetInt(), 0);

    var.SetValue("-2.9");
    // "-2.9" truncates toward zero to -2, and "1e30" is held at INT_MAX instead of overflowing.
    EXPECT_EQ(var.GetInt(), -2);
    var.SetValue("1e30");
    EXPECT_EQ(var.GetInt(), INT_MAX);

    var.SetValue(1.5f);
    EXPECT_FLOAT_EQ(var.GetFloat(), 1.5f);
    // 1.5 truncates to 1.
    EXPECT_EQ(var.GetInt(), 1);

    // Revert restores the default given at construction.
    var.Revert();
    EXPECT_STREQ(var.GetString(), "0.25");
    EXPECT_STREQ(var.GetDefault(), "0.25");
}

TEST(ConVarValues, ClampAndChangeCallback)
{
    static std::vector<std::string> changes;
    changes.clear();
    // Clamped to the range 1..32. The callback receives the name, the old string and the old
    // float.
    ConVar var("sdk_test_clamped", "10", 0, "", true, 1.0f, true, 32.0f,
               [](IConVar* changed, const char* oldValue, float oldFloat) {
                   changes.push_back(std::string(changed->GetName()) + " " + oldValue + " " +
                                     std::to_string(static_cast<int>(oldFloat)));
               });
    // 64 is clamped to 32, and the callback reports the old value 10.
    var.SetValue(64);
    EXPECT_EQ(var.GetInt(), 32);
    // "0" is clamped up to 1, and the callback reports the old value 32.
    var.SetValue("0");
    EXPECT_EQ(var.GetInt(), 1);
    var.SetValue(1);  // no change, no callback
    EXPECT_EQ(changes, (std::vector<std::string>{"sdk_test_clamped 10 10", "sdk_test_clamped 32 32"}));
}

TEST_F(ConsoleTest, ConVarRefSetsTheEngineVariable)
{
    ConVar engineVar("host_framerate", "0", 0, "an engine variable");
    ConVar_Register();
    // Finds the registered variable by name through the console.
    ConVarRef ref("host_framerate");
    ASSERT_TRUE(ref.IsValid());
    ref.SetValue(60);
    EXPECT_EQ(engineVar.GetInt(), 60);
    EXPECT_EQ(ref.GetInt(), 60);
    EXPECT_STREQ(ref.GetName(), "host_framerate");
    // The console records each change as name:old->new.
    EXPECT_EQ(m_console.m_changes, std::vector<std::string>{"host_framerate:0->60"});
}

TEST_F(ConsoleTest, ConVarRefToAMissingVariableWarnsAndIgnoresSetting)
{
    kv::test::ConsoleCapture spew;
    // A name with no variable makes an invalid reference that warns once at construction, ignores
    // SetValue and reads as 0 and "".
    ConVarRef ref("snd_no_such_variable");
    EXPECT_FALSE(ref.IsValid());
    ref.SetValue(1);
    EXPECT_EQ(ref.GetInt(), 0);
    EXPECT_STREQ(ref.GetString(), "");
    EXPECT_EQ(spew.Writes(),
              (std::vector<kv::test::ConsoleWrite>{
                  {SpewChannel::Warning, std::nullopt,
                   "ConVarRef snd_no_such_variable doesn't point to an existing ConVar\n"}}));

    // Passing true suppresses the warning, so the count of writes stays at 1.
    ConVarRef quiet("snd_no_such_variable", true);
    EXPECT_EQ(spew.Writes().size(), 1u);
}

TEST_F(ConsoleTest, MemberCommandCallsItsOwnerAndLeavesTheConsoleFirstOnDestruction)
{
    struct Owner {
        std::vector<std::string> calls;
        void Run(const CCommand& command) { calls.push_back(command.ArgS()); }
    } owner;
    ConVar_Register();
    // Registration already ran, so the member command registers as soon as it is constructed.
    auto command = std::make_unique<CConCommandMemberAccessor<Owner>>(&owner, "sdk_test_member", &Owner::Run, "help",
                                                                      FCVAR_DONTRECORD | FCVAR_HIDDEN);
    ConCommand* registered = m_console.FindCommand("sdk_test_member");
    ASSERT_EQ(registered, command.get());
    EXPECT_TRUE(registered->IsFlagSet(FCVAR_HIDDEN));
    EXPECT_FALSE(registered->CanAutoComplete());

    CCommand line;
    // ArgS is the text after the command name, passed through as-is: "%d" reaches the owner
    // unformatted.
    ASSERT_TRUE(line.Tokenize("sdk_test_member 50%d x"));
    registered->Dispatch(line);
    EXPECT_EQ(owner.calls, std::vector<std::string>{"50%d x"});

    // Destroying the command removes it from the console before its owner could be gone.
    command.reset();
    EXPECT_FALSE(m_console.Has("sdk_test_member"));
}

}  // namespace
