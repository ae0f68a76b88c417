#pragma once
// A set of byte values, one flag per value: the break set of the command tokenizer.
struct characterset_t {
    char set[256];
};

// Clears every flag, then sets the flag of each byte of `chars` (an empty or null text: no flags).
void CharacterSetBuild(characterset_t* set, const char* chars);

#define IN_CHARACTERSET(SetBuffer, character) ((SetBuffer).set[static_cast<unsigned char>(character)])

namespace kv::sdk {

// The same table, built at construction: CharacterSet breakSet("") holds no character at all.
class CharacterSet : public characterset_t {
public:
    explicit CharacterSet(const char* chars) { CharacterSetBuild(this, chars); }
    bool Contains(char c) const { return IN_CHARACTERSET(*this, c) != 0; }
};

}  // namespace kv::sdk
