/*
 * Builds a 256-entry membership table from a zero-terminated string's bytes; null gives an empty
 * set.
 */
#include "tier1/characterset.h"

#include <cstring>

void CharacterSetBuild(characterset_t* set, const char* chars)
{
    std::memset(set->set, 0, sizeof(set->set));
    for (const char* c = chars; c && *c; ++c) set->set[static_cast<unsigned char>(*c)] = 1;
}
