// The game's launch options, held by tier0 for every module of the process.
#include <strings.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tier0/icommandline.h"

namespace {

bool IsParameter(const std::string& argument)
{
    // An argument beginning with '-' or '+' is a parameter name; any other argument that follows
    // one is treated as its value.
    return !argument.empty() && (argument[0] == '-' || argument[0] == '+');
}

// Blanks separate; a double-quoted run is kept together without its quotes.
std::vector<std::string> SplitCommandLine(const char* text)
{
    std::vector<std::string> arguments;
    // A null line gives no arguments.
    const char* p = text ? text : "";
    while (*p) {
        while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
        if (!*p) break;
        std::string argument;
        bool quoted = false;
        // A quote toggles grouping anywhere in an argument, so a"b c"d becomes the single argument
        // ab cd, and an unclosed quote runs to the end of the text.
        for (; *p && (quoted || (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n')); ++p) {
            if (*p == '"')
                quoted = !quoted;
            else
                argument += *p;
        }
        arguments.push_back(std::move(argument));
    }
    return arguments;
}

class CommandLineTier0 final : public ICommandLine {
public:
    void CreateCmdLine(const char* commandLine) override
    {
        m_arguments = SplitCommandLine(commandLine);
        RebuildText();
    }

    void CreateCmdLine(int argc, char** argv) override
    {
        // argv[0] is kept as the program name, which FindParm skips; a negative argc gives an
        // empty list.
        m_arguments.assign(argv, argv + (argc > 0 ? argc : 0));
        RebuildText();
    }

    const char* GetCmdLine() const override { return m_text.c_str(); }

    const char* CheckParm(const char* parameter, const char** value) const override
    {
        if (value) *value = nullptr;
        const int index = FindParm(parameter);
        // Index 0 holds the program name, so FindParm uses 0 to mean not found.
        if (index == 0) return nullptr;
        // The next argument is the value only if it is not itself a parameter: "-w 800" gives
        // "800", while "-w -h" gives no value.
        if (value && index + 1 < ParmCount() && !IsParameter(m_arguments[index + 1]))
            *value = m_arguments[index + 1].c_str();
        return m_arguments[index].c_str();
    }

    void RemoveParm(const char* parameter) override
    {
        int index;
        // Removes every occurrence together with the values that follow it, so "-x a b -y" loses
        // "-x a b" and keeps "-y".
        while ((index = FindParm(parameter)) != 0) {
            auto first = m_arguments.begin() + index;
            auto last = first + 1;
            while (last != m_arguments.end() && !IsParameter(*last)) ++last;
            m_arguments.erase(first, last);
        }
        RebuildText();
    }

    void AppendParm(const char* parameter, const char* value) override
    {
        RemoveParm(parameter);
        // An empty first entry stands for the program name, so FindParm, which starts at index 1,
        // still finds the appended parameter.
        if (m_arguments.empty()) m_arguments.emplace_back();  // no program name known
        m_arguments.emplace_back(parameter);
        if (value) m_arguments.emplace_back(value);
        RebuildText();
    }

    const char* ParmValue(const char* parameter, const char* defaultValue) const override
    {
        const char* value = nullptr;
        return CheckParm(parameter, &value) && value ? value : defaultValue;
    }

    int ParmValueInt(const char* parameter, int defaultValue) const override
    {
        const char* value = ParmValue(parameter, nullptr);
        // atoi reads a non-numeric value as 0; a parameter with no value, or none at all, gives
        // defaultValue.
        return value ? std::atoi(value) : defaultValue;
    }

    int ParmCount() const override { return static_cast<int>(m_arguments.size()); }

    int FindParm(const char* parameter) const override
    {
        if (!parameter) return 0;
        // The comparison ignores case, and the first match wins.
        for (int i = 1; i < ParmCount(); ++i)
            if (strcasecmp(m_arguments[i].c_str(), parameter) == 0) return i;
        return 0;
    }

    const char* GetParm(int index) const override
    {
        return index >= 0 && index < ParmCount() ? m_arguments[index].c_str() : "";
    }

private:
    void RebuildText()
    {
        m_text.clear();
        for (const std::string& argument : m_arguments) {
            if (!m_text.empty()) m_text += ' ';
            // Empty arguments and those holding a space or tab are quoted, so they stay one
            // argument when the text is split again.
            const bool quote = argument.empty() || argument.find_first_of(" \t") != std::string::npos;
            m_text += quote ? '"' + argument + '"' : argument;
        }
    }

    // m_text is rebuilt after every change to m_arguments, so a pointer from GetCmdLine stays
    // valid only until the next change.
    std::vector<std::string> m_arguments;
    std::string m_text;
};

}  // namespace

ICommandLine* CommandLine_Tier0()
{
    // One instance is shared by every caller; until CreateCmdLine runs it has no arguments and an
    // empty text.
    static CommandLineTier0 commandLine;
    return &commandLine;
}
