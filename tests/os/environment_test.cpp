#include "os/windows_api.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

TEST(Environment, ReturnValuesFollowWindows)
{
    ASSERT_EQ(setenv("KV_TEST_VALUE", "abc", 1), 0);
    ASSERT_EQ(setenv("KV_TEST_EMPTY", "", 1), 0);
    unsetenv("KV_TEST_MISSING");

    const struct {
        const char* name;
        DWORD size;
        DWORD result;
        const char* buffer;  // what the buffer then holds
    } cases[] = {
        {"KV_TEST_VALUE", 4, 3, "abc"},  // fits with its terminator: the length without it
        {"KV_TEST_VALUE", 3, 4, "xxxxx"},  // too small: the size needed, buffer untouched
        {"KV_TEST_VALUE", 0, 4, "xxxxx"}, {"kv_test_value", 8, 3, "abc"},  // names are case-insensitive on Windows
        {"KV_TEST_EMPTY", 8, 0, ""},      {"KV_TEST_MISSING", 8, 0, "xxxxx"}, {"KV_TEST=VALUE", 8, 0, "xxxxx"},
    };
    for (const auto& c : cases) {
        char buffer[8] = "xxxxx";
        EXPECT_EQ(GetEnvironmentVariableA(c.name, buffer, c.size), c.result) << c.name << ' ' << c.size;
        EXPECT_STREQ(buffer, c.buffer) << c.name << ' ' << c.size;
    }
    EXPECT_EQ(GetEnvironmentVariableA("KV_TEST_VALUE", nullptr, 0), 4u);
    unsetenv("KV_TEST_VALUE");
    unsetenv("KV_TEST_EMPTY");
}

}  // namespace
