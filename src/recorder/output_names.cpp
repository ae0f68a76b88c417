#include "recorder/output_names.h"

#include <algorithm>
#include <cctype>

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

// Absolute, drive-relative ("C:clip") or climbing out with a ".." component: any of them makes a
// name reach outside the folder it is meant to be inside.
bool LeavesItsFolder(std::string_view name)
{
    if (!name.empty() && IsSeparator(name.front())) return true;
    if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]))) return true;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = start;
        while (end < name.size() && !IsSeparator(name[end])) ++end;
        if (name.substr(start, end - start) == "..") return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

std::string EnsureExtension(const char* name, const char* extension)
{
    const std::string_view nameText = name ? name : "";
    const std::string_view extensionText = extension ? extension : "";
    std::string result(nameText);
    if (nameText.empty() || extensionText.empty() || nameText.ends_with(extensionText)) return result;
    return result.append(extensionText);
}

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
    if (LeavesItsFolder(name)) return "it must name a file inside " + std::string(folder);
    return "";
}

bool IsScriptSafe(std::string_view text)
{
    return IsQuotableArgument(text) && text.find(';') == std::string_view::npos;
}

bool IsQuotableArgument(std::string_view text)
{
    return std::none_of(text.begin(), text.end(), [](char c) { return c == '"' || IsControl(c); });
}
