#pragma once
// The executable sections of an ELF shared object on this machine: real compiler output by the
// megabyte, to measure instruction decoders against.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kv::test {

struct CodeSection {
    std::string name;
    std::vector<std::uint8_t> storage;  // the section's bytes, then kCodePadding zero bytes
    std::span<const std::uint8_t> bytes() const { return {storage.data(), storage.size() - kCodePadding}; }

    // A decoder may read up to 15 bytes from any position of the section.
    static constexpr std::size_t kCodePadding = 16;
};

// The SHF_EXECINSTR sections of the 64-bit ELF file at `path`; empty when it cannot be read.
std::vector<CodeSection> ReadCodeSections(const std::string& path);

// The names of the functions the 64-bit ELF file at `path` exports (defined in its dynamic symbol
// table, global or weak); empty when it cannot be read.
std::vector<std::string> ReadExportedFunctions(const std::string& path);

// The full path of a shared library in the system's library folders, or "" when it is not there.
std::string FindSystemLibrary(const std::string& fileName);

}  // namespace kv::test
