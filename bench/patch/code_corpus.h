#pragma once
// Real machine code to benchmark on: the largest library at hand, whose .text is compiler output.
#include <cstdint>
#include <vector>

#include "elf_code.h"

namespace kv::bench {

// The bytes of the first library found (libLLVM, else libc), all executable sections in a row, with
// 16 zero bytes after them.
inline const std::vector<std::uint8_t>& CodeCorpus()
{
    static const std::vector<std::uint8_t> corpus = [] {
        std::vector<std::uint8_t> bytes;
        for (const char* name : {"libLLVM-15.so.1", "libc.so.6"}) {
            for (const test::CodeSection& section : test::ReadCodeSections(test::FindSystemLibrary(name)))
                bytes.insert(bytes.end(), section.bytes().begin(), section.bytes().end());
            if (!bytes.empty()) break;
        }
        bytes.resize(bytes.size() + test::CodeSection::kCodePadding, 0);
        return bytes;
    }();
    return corpus;
}

}  // namespace kv::bench
