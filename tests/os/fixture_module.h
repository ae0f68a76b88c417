#pragma once
// What the test module exports, for the tests that load it.
#include <cstddef>

constexpr std::size_t kFixturePageCount = 3;
constexpr std::size_t kFixturePageSize = 4096;

extern "C" int FixtureFunction(int value);
// Read-only data spanning whole pages of the module's image, so a test can make one of them inaccessible.
extern "C" const unsigned char FixturePages[kFixturePageCount * kFixturePageSize];
