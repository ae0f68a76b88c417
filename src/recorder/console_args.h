#pragma once
// How the recorder's commands read their arguments.
#include "tier1/convar.h"

namespace kv::recorder {

// The command's whole line split again at white space and double quotes only, so that names holding
// { } ( ) ' : (file names with parentheses or an apostrophe, Steam IDs with colons) stay one argument,
// where the engine's split cuts them apart.
CCommand ReTokenize(const CCommand& command);

// Standard base-10 conversion: leading white space and a sign accepted, stops at the first non-digit,
// no digits gives 0; values beyond the 32-bit range give the nearest limit.
int ToInt(const char* text);

}  // namespace kv::recorder
