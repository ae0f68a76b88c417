// This module's interface registry as the exported CreateInterface serves it.
#include <gtest/gtest.h>

#include <cstddef>

#include "tier1/interface.h"

namespace {

struct ITestSystem {
    virtual int Answer() = 0;
};

struct TestSystem final : ITestSystem {
    int Answer() override { return 42; }
};

TestSystem g_testSystem;

}  // namespace

EXPOSE_SINGLE_INTERFACE_GLOBALVAR(TestSystem, ITestSystem, "ISDKTESTSYSTEM003", g_testSystem);

namespace {

TEST(CreateInterface, ServesExactlyTheRegisteredName)
{
    int returnCode = -1;
    void* system = CreateInterface("ISDKTESTSYSTEM003", &returnCode);
    EXPECT_EQ(system, static_cast<ITestSystem*>(&g_testSystem));
    EXPECT_EQ(returnCode, IFACE_OK);
    EXPECT_EQ(CreateInterface("ISDKTESTSYSTEM003", nullptr), system);

    for (const char* other : {"isdktestsystem003", "ISDKTESTSYSTEM002", "ISDKTESTSYSTEM0031", "ISDKTESTSYSTEM00", ""}) {
        SCOPED_TRACE(other);
        returnCode = -1;
        EXPECT_EQ(CreateInterface(other, &returnCode), nullptr);
        EXPECT_EQ(returnCode, IFACE_FAILED);
        EXPECT_EQ(CreateInterface(other, nullptr), nullptr);
    }
}

TEST(CreateInterface, RecordFieldsAndThisModulesFactory)
{
    // The registration record is three fields in this order: create function, name, next.
    static_assert(offsetof(InterfaceReg, m_CreateFn) == 0);
    static_assert(offsetof(InterfaceReg, m_pName) == sizeof(void*));
    static_assert(offsetof(InterfaceReg, m_pNext) == 2 * sizeof(void*));
    EXPECT_STREQ(InterfaceReg::s_pInterfaceRegs->m_pName, "ISDKTESTSYSTEM003");
    EXPECT_EQ(Sys_GetFactoryThis(), &CreateInterface);
}

}  // namespace
