/*
 * Reads 64-bit ELF files from disk through their section header tables. ReadCodeSections copies
 * each non-empty executable PROGBITS section into a zero-padded buffer, ReadExportedFunctions
 * lists the defined global or weak function symbols of the first dynamic symbol table, and
 * FindSystemLibrary searches a fixed list of library folders. Both readers share ReadAt, which
 * seeks and reads raw structs, and both return an empty result on any failed read or unexpected
 * header rather than partial data.
 */
#include "elf_code.h"

#include <elf.h>

#include <cstring>
#include <filesystem>
#include <fstream>

namespace kv::test {

namespace {

template <typename T>
bool ReadAt(std::ifstream& file, std::uint64_t offset, T* out, std::size_t count = 1)
{
    // Offsets are absolute file positions, so each call is independent of where the previous read
    // stopped.
    file.seekg(static_cast<std::streamoff>(offset));
    file.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(sizeof(T) * count));
    // The stream's state is the result: a short read past the end of the file gives false.
    return static_cast<bool>(file);
}

}  // namespace

std::vector<CodeSection> ReadCodeSections(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    Elf64_Ehdr header{};
    if (!file || !ReadAt(file, 0, &header)) return {};
    // The entry size must equal sizeof(Elf64_Shdr), because the table is read straight into an
    // array of those structs.
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
        header.e_machine != EM_X86_64 || header.e_shentsize != sizeof(Elf64_Shdr))
        return {};

    std::vector<Elf64_Shdr> sections(header.e_shnum);
    // A section count of zero gives an empty table and an empty result.
    if (sections.empty() || !ReadAt(file, header.e_shoff, sections.data(), sections.size())) return {};
    // The name table's index is checked against the table before its header is used.
    if (header.e_shstrndx >= sections.size()) return {};
    const Elf64_Shdr& namesSection = sections[header.e_shstrndx];
    std::string names(namesSection.sh_size, '\0');
    if (!ReadAt(file, namesSection.sh_offset, names.data(), names.size())) return {};

    std::vector<CodeSection> code;
    for (const Elf64_Shdr& section : sections) {
        if (section.sh_type != SHT_PROGBITS || (section.sh_flags & SHF_EXECINSTR) == 0 || section.sh_size == 0)
            continue;
        CodeSection out;
        // A name offset outside the string table becomes "?"; otherwise c_str() stops at the
        // name's terminating zero.
        out.name = section.sh_name < names.size() ? names.c_str() + section.sh_name : "?";
        // assign zero-fills the whole buffer and the read fills only the first sh_size bytes, so
        // the padding stays zero.
        out.storage.assign(section.sh_size + CodeSection::kCodePadding, 0);
        // One failed section read discards every section already collected.
        if (!ReadAt(file, section.sh_offset, out.storage.data(), section.sh_size)) return {};
        code.push_back(std::move(out));
    }
    return code;
}

std::vector<std::string> ReadExportedFunctions(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    Elf64_Ehdr header{};
    if (!file || !ReadAt(file, 0, &header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_shentsize != sizeof(Elf64_Shdr))
        return {};
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    if (sections.empty() || !ReadAt(file, header.e_shoff, sections.data(), sections.size())) return {};
    for (const Elf64_Shdr& section : sections) {
        if (section.sh_type != SHT_DYNSYM || section.sh_link >= sections.size()) continue;
        const Elf64_Shdr& namesSection = sections[section.sh_link];
        std::string names(namesSection.sh_size, '\0');
        // Integer division drops any trailing partial entry.
        std::vector<Elf64_Sym> symbols(section.sh_size / sizeof(Elf64_Sym));
        if (!ReadAt(file, namesSection.sh_offset, names.data(), names.size()) ||
            !ReadAt(file, section.sh_offset, symbols.data(), symbols.size()))
            return {};
        std::vector<std::string> functions;
        for (const Elf64_Sym& symbol : symbols) {
            const int type = ELF64_ST_TYPE(symbol.st_info), binding = ELF64_ST_BIND(symbol.st_info);
            // Indirect functions count too; undefined imports, local symbols and out-of-range
            // names are skipped.
            if ((type != STT_FUNC && type != STT_GNU_IFUNC) || symbol.st_shndx == SHN_UNDEF ||
                (binding != STB_GLOBAL && binding != STB_WEAK) || symbol.st_name >= names.size())
                continue;
            functions.emplace_back(names.c_str() + symbol.st_name);
        }
        // Only the first dynamic symbol table with a valid link is read.
        return functions;
    }
    return {};
}

std::string FindSystemLibrary(const std::string& fileName)
{
    // Folders are tried in order and the first regular file wins; the error_code overload keeps a
    // missing folder from throwing.
    for (const char* folder : {"/usr/lib/x86_64-linux-gnu", "/lib/x86_64-linux-gnu", "/usr/lib64", "/usr/lib"}) {
        const std::filesystem::path path = std::filesystem::path(folder) / fileName;
        std::error_code error;
        if (std::filesystem::is_regular_file(path, error)) return path.string();
    }
    return {};
}

}  // namespace kv::test
