// Module handles over the dynamic loader's list of loaded objects.
//
// A module handle is the address of the object's first mapped byte, as an HMODULE is the image base
// on Windows. The image size reported is the span from that base that is mapped readable without a
// gap, within the object's PT_LOAD extent: a byte scan over [base, base + size) never touches an
// unmapped or inaccessible page, even when the object's segments leave holes between them.
#include "os/windows_api.h"
#include "process_mappings.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <string>
#include <sys/auxv.h>
#include <unistd.h>

namespace {

struct LoadedObject {
    std::uintptr_t base = 0;  // first byte of the lowest PT_LOAD segment's page
    std::uintptr_t imageEnd = 0;  // end of the highest PT_LOAD segment's last page
    std::uintptr_t loadBias = 0;  // what the object's virtual addresses are displaced by
    bool isMainProgram = false;
    std::string path;
};

LoadedObject Describe(const dl_phdr_info& info)
{
    const auto pageSize = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    LoadedObject object;
    object.loadBias = info.dlpi_addr;
    std::uintptr_t low = UINTPTR_MAX, high = 0;
    for (int i = 0; i < info.dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info.dlpi_phdr[i];
        if (segment.p_type != PT_LOAD) continue;
        low = std::min<std::uintptr_t>(low, segment.p_vaddr);
        high = std::max<std::uintptr_t>(high, segment.p_vaddr + segment.p_memsz);
    }
    if (low == UINTPTR_MAX) return object;
    object.base = (info.dlpi_addr + low) & ~(pageSize - 1);
    object.imageEnd = (info.dlpi_addr + high + pageSize - 1) & ~(pageSize - 1);
    // The loader lists the main program with an empty name; its program headers are the ones the
    // kernel passed in the auxiliary vector.
    object.isMainProgram = reinterpret_cast<std::uintptr_t>(info.dlpi_phdr) == getauxval(AT_PHDR);
    if (object.isMainProgram) {
        char exe[PATH_MAX];
        const ssize_t length = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
        if (length > 0) object.path.assign(exe, static_cast<std::size_t>(length));
    } else if (info.dlpi_name != nullptr) {
        object.path = info.dlpi_name;
    }
    return object;
}

// Calls `accept` for each loaded object in the loader's order until it returns true.
template <class Accept>
bool FindLoadedObject(Accept accept, LoadedObject& found)
{
    struct Search {
        Accept& accept;
        LoadedObject& found;
    } search{accept, found};
    return dl_iterate_phdr(
               [](dl_phdr_info* info, std::size_t, void* context) -> int {
                   auto& search = *static_cast<Search*>(context);
                   LoadedObject object = Describe(*info);
                   if (object.base == 0 || !search.accept(object)) return 0;
                   search.found = std::move(object);
                   return 1;
               },
               &search) != 0;
}

std::string Lowercase(std::string text)
{
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The name as Windows compares it: case folded, backslashes as slashes, ".dll" implied when the last
// path component has no extension, and a trailing dot meaning "no extension".
std::string NormalizedModuleName(const char* name)
{
    std::string normalized = Lowercase(name);
    std::replace(normalized.begin(), normalized.end(), '\\', '/');
    const std::size_t lastComponent = normalized.rfind('/') == std::string::npos ? 0 : normalized.rfind('/') + 1;
    if (!normalized.empty() && normalized.back() == '.') {
        normalized.pop_back();
    } else if (normalized.find('.', lastComponent) == std::string::npos) {
        normalized += ".dll";
    }
    return normalized;
}

std::string FileName(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The end of the run of readable mappings that starts at `base` without a gap, within the image.
std::uintptr_t ReadableEnd(std::uintptr_t base, std::uintptr_t imageEnd)
{
    const auto mappings = kv::os::ReadProcessMappings();
    std::uintptr_t end = base;
    for (const kv::os::MappedRange* range = kv::os::FindMapping(mappings, base);
         range != nullptr && range->readable && end < imageEnd; range = kv::os::FindMapping(mappings, end)) {
        end = range->end;
    }
    return std::min(end, imageEnd);
}

LPVOID EntryPointOf(const LoadedObject& object)
{
    if (object.isMainProgram) return reinterpret_cast<LPVOID>(getauxval(AT_ENTRY));
    // A shared object's ELF header sits at its base when its first segment maps the file from offset 0.
    ElfW(Ehdr) header;
    std::memcpy(&header, reinterpret_cast<const void*>(object.base), sizeof(header));
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_entry == 0) return nullptr;
    return reinterpret_cast<LPVOID>(object.loadBias + header.e_entry);
}

}  // namespace

HMODULE GetModuleHandleA(LPCSTR moduleName)
{
    LoadedObject found;
    if (moduleName == nullptr) {
        if (!FindLoadedObject([](const LoadedObject& object) { return object.isMainProgram; }, found)) return nullptr;
        return reinterpret_cast<HMODULE>(found.base);
    }
    // A name with a path is compared with the object's whole path, a bare name with its file name.
    const std::string wanted = NormalizedModuleName(moduleName);
    const bool withPath = wanted.find('/') != std::string::npos;
    auto matches = [&](const LoadedObject& object) {
        if (object.path.empty()) return false;
        return Lowercase(withPath ? object.path : FileName(object.path)) == wanted;
    };
    if (!FindLoadedObject(matches, found)) return nullptr;
    return reinterpret_cast<HMODULE>(found.base);
}

BOOL GetModuleHandleExA(DWORD flags, LPCSTR moduleName, HMODULE* module)
{
    if (module == nullptr) return 0;
    *module = nullptr;
    if ((flags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) == 0 || (flags & ~DWORD{0x7}) != 0) return 0;
    const auto address = reinterpret_cast<std::uintptr_t>(moduleName);
    LoadedObject found;
    auto holds = [address](const LoadedObject& object) { return address >= object.base && address < object.imageEnd; };
    if (!FindLoadedObject(holds, found)) return 0;
    // Taking another reference with RTLD_NODELETE marks the object as never to be unloaded; the program
    // itself (no path) is never unloaded anyway.
    if ((flags & GET_MODULE_HANDLE_EX_FLAG_PIN) != 0 && !found.path.empty() &&
        dlopen(found.path.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE) == nullptr)
        return 0;
    *module = reinterpret_cast<HMODULE>(found.base);
    return 1;
}

HANDLE GetCurrentProcess()
{
    return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1));
}

BOOL K32GetModuleInformation(HANDLE process, HMODULE module, LPMODULEINFO info, DWORD size)
{
    if (process != GetCurrentProcess() || module == nullptr || info == nullptr || size < sizeof(MODULEINFO)) return 0;
    const auto base = reinterpret_cast<std::uintptr_t>(module);
    LoadedObject found;
    if (!FindLoadedObject([base](const LoadedObject& object) { return object.base == base; }, found)) return 0;

    // SizeOfImage is 32 bits wide, as on Windows; the span is cut to whole pages below 4 GiB.
    const std::uintptr_t span = ReadableEnd(found.base, found.imageEnd) - found.base;
    info->lpBaseOfDll = module;
    info->SizeOfImage = static_cast<DWORD>(std::min<std::uintptr_t>(span, 0xFFFFF000u));
    info->EntryPoint = span >= sizeof(ElfW(Ehdr)) ? EntryPointOf(found) : nullptr;
    return 1;
}
