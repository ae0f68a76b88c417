// Splitting a console line into arguments.
#include <cctype>
#include <cstring>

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

CCommand::CCommand(const CCommand& other)
{
    *this = other;
}

CCommand& CCommand::operator=(const CCommand& other)
{
    if (this == &other) return *this;
    m_nArgc = other.m_nArgc;
    m_nArgv0Size = other.m_nArgv0Size;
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
    static const CharacterSet breakSet("{}()':");
    return &breakSet;
}

bool CCommand::Tokenize(const char* command, const characterset_t* breakSet)
{
    Reset();
    if (!command) return false;
    if (!breakSet) breakSet = DefaultBreakSet();

    const std::size_t length = std::strlen(command);
    if (length > static_cast<std::size_t>(MaxCommandLength())) {
        Warning("CCommand::Tokenize: a command line of %zu characters is longer than the tokenizer takes; skipped\n",
                length);
        return false;
    }
    std::memcpy(m_pArgSBuffer, command, length + 1);

    // Every character is copied at most once and every argument adds one zero, so the argument
    // buffer (line length + argument limit) cannot overflow.
    std::size_t in = 0;
    std::size_t out = 0;
    for (;;) {
        while (in < length && IsBlank(command[in])) ++in;
        if (in == length) break;
        if (m_nArgc == COMMAND_MAX_ARGC) {
            Warning("CCommand::Tokenize: more than %d arguments; the rest of the line is dropped\n", COMMAND_MAX_ARGC);
            break;
        }

        m_ppArgv[m_nArgc++] = &m_pArgvBuffer[out];
        const char c = command[in];
        if (c == '"') {
            // Quotes group and are dropped; an unterminated quote runs to the end of the line.
            for (++in; in < length && command[in] != '"'; ++in) m_pArgvBuffer[out++] = command[in];
            if (in < length) ++in;
        } else if (IN_CHARACTERSET(*breakSet, c)) {
            m_pArgvBuffer[out++] = c;
            ++in;
        } else {
            for (; in < length && !IsBlank(command[in]) && !IN_CHARACTERSET(*breakSet, command[in]); ++in)
                m_pArgvBuffer[out++] = command[in];
        }
        m_pArgvBuffer[out++] = '\0';

        if (m_nArgc == 1) {
            // ArgS starts at the next argument as typed.
            std::size_t rest = in;
            while (rest < length && IsBlank(command[rest])) ++rest;
            m_nArgv0Size = static_cast<int>(rest);
        }
    }
    return true;
}
