// The length decoder against Zydis, the reference decoder: wherever Zydis decodes an instruction, the
// lengths must be equal.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "elf_code.h"
#include "zydis_comparison.h"

namespace {

using kv::test::Agreement;

void ExpectFullAgreement(const Agreement& agreement, const std::string& what)
{
    std::printf("%-22s %10llu instructions decoded by Zydis, %10llu of the same length\n", what.c_str(),
                static_cast<unsigned long long>(agreement.decoded), static_cast<unsigned long long>(agreement.agreed));
    EXPECT_EQ(agreement.agreed, agreement.decoded) << what;
    for (const std::string& mismatch : agreement.mismatches) ADD_FAILURE() << what << ": " << mismatch;
}

// Compiler output of several toolchains and hand-written SIMD assembly (AVX2, AVX-512): every
// executable section, walked the way a linear disassembler does.
TEST(ZydisAgreement, ExecutableSectionsOfSystemLibraries)
{
    const char* const libraries[] = {
        "libc.so.6",        "libm.so.6",       "libstdc++.so.6", "libcrypto.so.3", "libx264.so.164",
        "libvulkan_lvp.so", "libLLVM-15.so.1", "libdav1d.so.6",  "libx265.so.199",
    };
    Agreement total;
    for (const char* name : libraries) {
        const std::string path = kv::test::FindSystemLibrary(name);
        if (path.empty()) {
            std::printf("%-22s not on this machine\n", name);
            continue;
        }
        Agreement library;
        for (const kv::test::CodeSection& section : kv::test::ReadCodeSections(path))
            library.Add(kv::test::CompareWithZydis(section.bytes()));
        ExpectFullAgreement(library, name);
        total.Add(library);
    }
    ASSERT_GT(total.decoded, 0u) << "no library found";
    ExpectFullAgreement(total, "all libraries");
}

// Encodings compilers rarely emit: random prefix runs (REX in every place), escape bytes and
// VEX/EVEX/XOP prefixes in front of random bytes.
TEST(ZydisAgreement, RandomEncodings)
{
    static const std::uint8_t kPrefixes[] = {0x66, 0x67, 0xF2, 0xF3, 0xF0, 0x2E, 0x3E, 0x26,
                                             0x36, 0x64, 0x65, 0x40, 0x41, 0x48, 0x4C, 0x4F};
    static const std::vector<std::uint8_t> kLeads[] = {{},     {0x0F}, {0x0F, 0x38}, {0x0F, 0x3A}, {0xC4},
                                                       {0xC5}, {0x62}, {0x8F},       {0x0F, 0x0F}};
    std::mt19937_64 random(20240607);
    Agreement agreement;
    for (int round = 0; round < 1'000'000; ++round) {
        std::uint8_t bytes[15];
        for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
        std::size_t at = 0;
        const int prefixCount = static_cast<int>(random() % 5);
        for (int k = 0; k < prefixCount; ++k) bytes[at++] = kPrefixes[random() % sizeof(kPrefixes)];
        for (std::uint8_t lead : kLeads[random() % std::size(kLeads)]) bytes[at++] = lead;
        agreement.Check(bytes, sizeof(bytes));
    }
    ExpectFullAgreement(agreement, "random encodings");
}

}  // namespace
