// Splitting a console line into arguments.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "tier0/dbg.h"
#include "tier1/convar.h"

namespace {

bool IsBlank(char c)
{
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

}  // namespace

CCommand::CCommand()
{
    Reset();
}

// Joins argv into one line, quoting arguments that are empty or hold a space or tab, and tokenizes
// it like a typed line; if tokenizing fails, the command is left empty.
CCommand::CCommand(int argc, const char** argv)
{
    std::string line;
    for (int i = 0; i < argc; ++i) {
        if (i) line += ' ';
        const bool quote = !*argv[i] || std::strpbrk(argv[i], " \t");
        line += quote ? '"' + std::string(argv[i]) + '"' : std::string(argv[i]);
    }
    if (!Tokenize(line.c_str())) Reset();
}

CCommand::CCommand(const CCommand& other)
{
    *this = other;
}

CCommand& CCommand::operator=(const CCommand& other)
{
    if (this == &other) return *this;
    m_nArgc = other.m_nArgc;
    m_nArgv0Size = other.m_nArgv0Size;
    // The whole buffers are copied, so ArgS and every argument text keep their offsets.
    std::memcpy(m_pArgSBuffer, other.m_pArgSBuffer, sizeof(m_pArgSBuffer));
    std::memcpy(m_pArgvBuffer, other.m_pArgvBuffer, sizeof(m_pArgvBuffer));
    // The argument pointers point into the buffer: rebase them onto ours.
    for (int i = 0; i < m_nArgc; ++i) m_ppArgv[i] = m_pArgvBuffer + (other.m_ppArgv[i] - other.m_pArgvBuffer);
    return *this;
}

void CCommand::Reset()
{
    m_nArgc = 0;
    m_nArgv0Size = 0;
    m_pArgSBuffer[0] = '\0';
    m_pArgvBuffer[0] = '\0';
}

const characterset_t* CCommand::DefaultBreakSet()
{
    // Each of these characters becomes an argument of its own even without blanks around it: "bind
    // k{" splits into "bind", "k" and "{".
    static const kv::sdk::CharacterSet breakSet("{}()':");
    return &breakSet;
}

bool CCommand::Tokenize(const char* command, const characterset_t* breakSet)
{
    Reset();
    // A null line fails and leaves the command empty.
    if (!command) return false;
    if (!breakSet) breakSet = DefaultBreakSet();

    const std::size_t length = std::strlen(command);
    // A line that is too long is refused whole rather than cut.
    if (length > static_cast<std::size_t>(MaxCommandLength())) {
        Warning("CCommand::Tokenize: a command line of %zu characters is longer than the tokenizer takes; skipped\n",
                length);
        return false;
    }
    // ArgS is served from this copy of the whole line, and m_nArgv0Size later marks where it
    // starts.
    std::memcpy(m_pArgSBuffer, command, length + 1);

    // Every character is copied at most once and every argument adds one zero: a line of many
    // one-character arguments can need more than the buffer, whose end drops the rest.
    std::size_t in = 0;
    std::size_t out = 0;
    for (;;) {
        while (in < length && IsBlank(command[in])) ++in;
        if (in == length) break;
        if (m_nArgc == COMMAND_MAX_ARGC) {
            Warning("CCommand::Tokenize: more than %d arguments; the rest of the line is dropped\n", COMMAND_MAX_ARGC);
            break;
        }

        const char c = command[in];
        // A break character needs its own byte plus a zero. Other arguments need at least the
        // zero, and their loops below stop one byte short of the end.
        const std::size_t needed = c != '"' && IN_CHARACTERSET(*breakSet, c) ? 2 : 1;
        if (out + needed > sizeof(m_pArgvBuffer)) {
            Warning(
                "CCommand::Tokenize: the arguments do not fit the argument buffer; the rest of the line is dropped\n");
            break;
        }
        m_ppArgv[m_nArgc++] = &m_pArgvBuffer[out];
        if (c == '"') {
            // Quotes group and are dropped; an unterminated quote runs to the end of the line.
            for (++in; in < length && command[in] != '"' && out + 1 < sizeof(m_pArgvBuffer); ++in)
                m_pArgvBuffer[out++] = command[in];
            // Steps past the closing quote when there is one.
            if (in < length) ++in;
        } else if (IN_CHARACTERSET(*breakSet, c)) {
            m_pArgvBuffer[out++] = c;
            ++in;
        } else {
            for (; in < length && !IsBlank(command[in]) && !IN_CHARACTERSET(*breakSet, command[in]) &&
                 out + 1 < sizeof(m_pArgvBuffer);
                 ++in)
                m_pArgvBuffer[out++] = command[in];
        }
        // This byte always fits: the room check before the argument and the loops' out + 1 bound
        // keep it free.
        m_pArgvBuffer[out++] = '\0';

        // Only the first argument sets the offset: for "say  hello world" ArgS begins at "hello
        // world", at offset 5.
        if (m_nArgc == 1) {
            // ArgS starts at the next argument as typed.
            std::size_t rest = in;
            while (rest < length && IsBlank(command[rest])) ++rest;
            m_nArgv0Size = static_cast<int>(rest);
        }
    }
    return true;
}

const char* CCommand::FindArg(const char* name) const
{
    // Scans positions 1 to argc-2 so that any match has a following value; case is ignored and the
    // first match wins.
    for (int i = 1; i + 1 < m_nArgc; ++i)
        if (strcasecmp(m_ppArgv[i], name) == 0) return m_ppArgv[i + 1];
    return nullptr;
}

int CCommand::FindArgInt(const char* name, int defaultValue) const
{
    const char* value = FindArg(name);
    // A non-numeric value reads as 0 through atoi; a missing name gives defaultValue.
    return value ? std::atoi(value) : defaultValue;
}
