#include "recorder/output_names.h"

#include <algorithm>
#include <iterator>
#include <cctype>

#include "capture/output_file.h"

namespace kv::recorder {

namespace {

bool IsSeparator(char c)
{
    return c == '/' || c == '\\';
}

bool IsControl(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

// The path's components, split at either separator.
template <typename Visit>
bool AnyComponent(std::string_view name, Visit visit)
{
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = start;
        while (end < name.size() && !IsSeparator(name[end])) ++end;
        if (visit(name.substr(start, end - start))) return true;
        start = end + 1;
    }
    return false;
}

// Absolute, drive-relative ("C:clip") or climbing out with a ".." component: any of them makes a
// name reach outside the folder it is meant to be inside.
bool LeavesItsFolder(std::string_view name)
{
    if (!name.empty() && IsSeparator(name.front())) return true;
    if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]))) return true;
    return AnyComponent(name, [](std::string_view component) { return component == ".."; });
}

// Windows opens a device, not a file, for these names in any letter case, whatever extension or stream
// follows ("con.mp4", "nul:"), and with blanks before it ("con .mp4"), in any folder. It reserves the
// superscript digits one to three (UTF-8 C2 B9, C2 B2, C2 B3) after COM and LPT as well.
bool IsWindowsDevice(std::string_view component)
{
    static constexpr std::string_view kDevices[] = {
        "CON",         "PRN",         "AUX",         "NUL",  "CONIN$", "CONOUT$",     "COM0",        "COM1",
        "COM2",        "COM3",        "COM4",        "COM5", "COM6",   "COM7",        "COM8",        "COM9",
        "COM\xC2\xB9", "COM\xC2\xB2", "COM\xC2\xB3", "LPT0", "LPT1",   "LPT2",        "LPT3",        "LPT4",
        "LPT5",        "LPT6",        "LPT7",        "LPT8", "LPT9",   "LPT\xC2\xB9", "LPT\xC2\xB2", "LPT\xC2\xB3"};
    std::string_view stem = component.substr(0, component.find_first_of(".:"));
    while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
    return std::any_of(std::begin(kDevices), std::end(kDevices), [stem](std::string_view device) {
        return std::equal(stem.begin(), stem.end(), device.begin(), device.end(), [](char typed, char wanted) {
            // Letters in either case; every other byte, such as those of a superscript digit, as it is.
            return (typed >= 'a' && typed <= 'z' ? static_cast<char>(typed - 'a' + 'A') : typed) == wanted;
        });
    });
}

// Windows drops a trailing dot or blank from every component, so the file would get another name.
bool EndsInDotOrBlank(std::string_view component)
{
    return !component.empty() && (component.back() == '.' || component.back() == ' ');
}

}  // namespace

std::string CapturePath(std::string_view outDir, std::string_view fileName)
{
    std::string path(outDir);
    path += kPathSeparator;
    return path.append(fileName);
}

std::string SavedPath(std::string_view outDir, std::string_view fileName)
{
    std::string path(outDir);
    if (outDir.empty() || outDir.back() != kPathSeparator) path += kPathSeparator;
    return path.append(fileName);
}

std::string CapDataPath(std::string_view savedPath)
{
    const std::size_t keep = savedPath.size() >= 4 ? savedPath.size() - 4 : savedPath.size();
    return std::string(savedPath.substr(0, keep)) + ".txt";
}

std::string FileNameProblem(std::string_view name, std::string_view folder)
{
    if (name.empty()) return "the name is empty";
    // Windows cannot convert it to a file name, and paths are UTF-8 here as in FFmpeg.
    if (!kv::capture::IsUtf8(name)) return "it is not UTF-8 text";
    if (LeavesItsFolder(name)) return "it must name a file inside " + std::string(folder);
    // Refused on every platform, so that a name that records here records on Windows too.
    if (AnyComponent(name, IsWindowsDevice)) return "it is the name of a Windows device";
    // On Windows a colon names a drive or, after a file name, a stream hidden inside that file.
    if (name.find(':') != std::string_view::npos) return "colons are not allowed";
    if (AnyComponent(name, EndsInDotOrBlank)) return "no part of it may end in a dot or a blank";
    return "";
}

std::string RecordingNameProblem(std::string_view name)
{
    if (std::string problem = FileNameProblem(name, kOutputFolder); !problem.empty()) return problem;
    const std::string file = EnsureExtension(std::string(name).c_str(), ".mp4");
    const std::size_t lastPart = file.size() - (file.find_last_of("/\\") + 1);
    if (lastPart <= kLongestRecordingName) return "";
    return "it is too long (" + std::to_string(lastPart) + " characters with \".mp4\"; a file name may have " +
        std::to_string(kLongestRecordingName) + ")";
}

bool IsScriptSafe(std::string_view text)
{
    return IsQuotableArgument(text) && text.find(';') == std::string_view::npos;
}

bool IsQuotableArgument(std::string_view text)
{
    return std::none_of(text.begin(), text.end(), [](char c) { return c == '"' || IsControl(c); });
}

}  // namespace kv::recorder
