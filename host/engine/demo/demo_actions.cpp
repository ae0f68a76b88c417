/*
 * Parses a demo action script with a small tokenizer that splits the text into words, quoted texts
 * and braces, skipping blanks and "//" comments. ParseDemoActions reads the "demoactions" root and
 * its opening brace. For each entry it reads a key and an opening brace, then hands the block to
 * ParseAction, which reads key/value pairs up to the closing brace. Once the root block closes,
 * only blanks and comments may follow. Every failure sets `error` and yields null, and any actions
 * already read are dropped.
 */
#include "engine/demo/demo_actions.h"

#include <strings.h>

#include <cctype>
#include <charconv>

namespace kv::host {

namespace {

// Text tokens view into the script text, so the script must outlive them; an End token has empty
// text.
struct Token {
    enum Kind { End, Text, Open, Close } kind = End;
    std::string_view text;
};

class KeyValueTokens {
public:
    explicit KeyValueTokens(std::string_view text) : m_text(text) {}

    // False, with `error` set, for a double-quoted text that is never closed.
    bool Next(Token& token, std::string& error)
    {
        SkipBlanksAndComments();
        // Resetting first makes the end of the text come back as an End token with empty text.
        token = {};
        if (m_at == m_text.size()) return true;
        const char c = m_text[m_at];
        if (c == '{' || c == '}') {
            token.kind = c == '{' ? Token::Open : Token::Close;
            ++m_at;
            return true;
        }
        token.kind = Token::Text;
        if (c == '"') {
            // With no escapes, the next quote always closes the text, so a quoted text cannot hold
            // a double quote; "" gives a Text token with empty text.
            const std::size_t close = m_text.find('"', m_at + 1);
            if (close == std::string_view::npos) {
                error = "a quoted text is not closed";
                return false;
            }
            token.text = m_text.substr(m_at + 1, close - m_at - 1);
            m_at = close + 1;
            return true;
        }
        const std::size_t start = m_at;
        // A bare word stops only at a blank, a quote or a brace: `a"b"` is two Text tokens, `x{`
        // is a word then Open, and `abc//x` is one word because "//" inside a word is not a
        // comment.
        while (m_at < m_text.size() && !IsBlank(m_text[m_at]) && m_text[m_at] != '"' && m_text[m_at] != '{' &&
               m_text[m_at] != '}')
            ++m_at;
        token.text = m_text.substr(start, m_at - start);
        return true;
    }

private:
    static bool IsBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

    void SkipBlanksAndComments()
    {
        for (;;) {
            while (m_at < m_text.size() && IsBlank(m_text[m_at])) ++m_at;
            // substr clamps at the end, so a lone final '/' compares as "/" and is not taken as a
            // comment.
            if (m_text.substr(m_at, 2) != "//") return;
            const std::size_t lineEnd = m_text.find('\n', m_at);
            m_at = lineEnd == std::string_view::npos ? m_text.size() : lineEnd + 1;
        }
    }

    std::string_view m_text;
    std::size_t m_at = 0;
};

// The sizes must match first: "NAME" matches "name" but "names" does not, and strncasecmp then
// compares exactly a.size() bytes.
bool SameKey(std::string_view a, const char* b)
{
    return a.size() == std::char_traits<char>::length(b) && strncasecmp(a.data(), b, a.size()) == 0;
}

// from_chars must consume the whole text: "12x", "", "+5" and values beyond int fail, and "-3"
// parses but is refused by the sign check.
bool ParseTick(std::string_view text, int& tick)
{
    const auto [end, result] = std::from_chars(text.data(), text.data() + text.size(), tick);
    return result == std::errc() && end == text.data() + text.size() && tick >= 0;
}

// One action block, its opening brace already read.
bool ParseAction(KeyValueTokens& tokens, DemoAction& action, std::string& error)
{
    Token key;
    for (;;) {
        if (!tokens.Next(key, error)) return false;
        // Only Close ends the block; an End (text ran out) or an Open falls through to the error
        // below.
        if (key.kind == Token::Close) return true;
        if (key.kind != Token::Text) {
            error = "an action holds a block or ends early";
            return false;
        }
        Token value;
        if (!tokens.Next(value, error)) return false;
        if (value.kind != Token::Text) {
            error = "key \"" + std::string(key.text) + "\" has no value";
            return false;
        }
        // A repeated key overwrites the earlier value; a missing "starttick" leaves tick 0.
        if (SameKey(key.text, "name")) {
            action.name = value.text;
        } else if (SameKey(key.text, "factory")) {
            action.factory = value.text;
        } else if (SameKey(key.text, "commands")) {
            action.commands = value.text;
        } else if (SameKey(key.text, "starttick")) {
            if (!ParseTick(value.text, action.startTick)) {
                error = "start tick \"" + std::string(value.text) + "\" is not a tick";
                return false;
            }
        }
    }
}

}  // namespace

std::optional<std::vector<DemoAction>> ParseDemoActions(std::string_view text, std::string& error)
{
    KeyValueTokens tokens(text);
    Token root;
    Token open;
    if (!tokens.Next(root, error) || !tokens.Next(open, error)) return std::nullopt;
    // The root key, like every key, is matched without regard to case.
    if (root.kind != Token::Text || !SameKey(root.text, "demoactions") || open.kind != Token::Open) {
        error = "the script does not start with a \"demoactions\" block";
        return std::nullopt;
    }
    std::vector<DemoAction> actions;
    for (;;) {
        Token key;
        if (!tokens.Next(key, error)) return std::nullopt;
        if (key.kind == Token::Close) break;
        Token block;
        // When Next fails on an unclosed quote, it has already set `error`, and that message is
        // kept; entry keys such as "1" are neither checked nor kept.
        if (key.kind != Token::Text || !tokens.Next(block, error) || block.kind != Token::Open) {
            if (error.empty()) error = "an entry of \"demoactions\" is not an action block";
            return std::nullopt;
        }
        DemoAction action;
        if (!ParseAction(tokens, action, error)) return std::nullopt;
        actions.push_back(std::move(action));
    }
    Token rest;
    // Comments and blanks after the closing brace are skipped by Next, so only real text there is
    // refused.
    if (!tokens.Next(rest, error)) return std::nullopt;
    if (rest.kind != Token::End) {
        error = "text follows the \"demoactions\" block";
        return std::nullopt;
    }
    return actions;
}

}  // namespace kv::host
