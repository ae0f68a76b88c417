/*
 * Defines the exports of the test module: a function with a checkable result and page-aligned
 * read-only data.
 */
#include "fixture_module.h"

extern "C" __attribute__((visibility("default"), noinline)) int FixtureFunction(int value)
{
    // For example, 2 returns 7.
    return value * 3 + 1;
}

extern "C" __attribute__((visibility("default"))) alignas(kFixturePageSize) const
    unsigned char FixturePages[kFixturePageCount * kFixturePageSize] = {1, 2, 3};
