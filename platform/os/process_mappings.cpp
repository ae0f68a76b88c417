#include "process_mappings.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace kv::os {
namespace {

// The kernel renders the file on each read, so it is read whole in large chunks to keep one
// rendering's lines together as far as the kernel allows.
std::string ReadWholeFile(const char* path)
{
    std::string text;
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char chunk[16384];
    for (;;) {
        const ssize_t got = read(fd, chunk, sizeof(chunk));
        if (got > 0) {
            text.append(chunk, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            break;
        }
    }
    close(fd);
    return text;
}

bool ParseLine(const char* line, MappedRange& range)
{
    std::uintmax_t start = 0, end = 0, offset = 0, inode = 0;
    char perms[5] = {};
    unsigned major = 0, minor = 0;
    if (std::sscanf(line, "%jx-%jx %4s %jx %x:%x %ju", &start, &end, perms, &offset, &major, &minor, &inode) != 7) {
        return false;
    }
    range.start = static_cast<std::uintptr_t>(start);
    range.end = static_cast<std::uintptr_t>(end);
    range.readable = perms[0] == 'r';
    range.writable = perms[1] == 'w';
    range.executable = perms[2] == 'x';
    range.shared = perms[3] == 's';
    range.fileBacked = inode != 0;
    return true;
}

}  // namespace

std::vector<MappedRange> ReadProcessMappings()
{
    std::vector<MappedRange> mappings;
    std::string text = ReadWholeFile("/proc/self/maps");
    std::size_t lineStart = 0;
    while (lineStart < text.size()) {
        std::size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string::npos) lineEnd = text.size();
        // sscanf measures the whole string it is given before parsing; ending each line keeps a read
        // linear in the number of mappings rather than quadratic.
        text[lineEnd] = '\0';
        MappedRange range;
        if (ParseLine(text.c_str() + lineStart, range)) mappings.push_back(range);
        lineStart = lineEnd + 1;
    }
    return mappings;
}

const MappedRange* FindMapping(const std::vector<MappedRange>& mappings, std::uintptr_t address)
{
    auto after = std::upper_bound(mappings.begin(), mappings.end(), address,
                                  [](std::uintptr_t a, const MappedRange& r) { return a < r.start; });
    if (after == mappings.begin()) return nullptr;
    const MappedRange& range = *(after - 1);
    return address < range.end ? &range : nullptr;
}

}  // namespace kv::os
