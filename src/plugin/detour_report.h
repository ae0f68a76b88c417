#pragma once
// How the plugin's modules report a detour they could not put in place. The patch library returns its
// refusal and prints nothing; the module prints it here, on the console log, naming itself, the
// routine and why, and then fails its Load as it would without the line.
#include "patch/hook_refusal.h"

namespace kv::plugin {

// True when `refusal` is None. Otherwise false, after the console log line
// "<user> needs <routine>: <why>" (`user` a module's name, `routine` what the game calls it in words).
bool DetourInPlace(const char* user, const char* routine, kv::patch::HookRefusal refusal);
// The same for an owner's first failure (in place when it names no routine).
bool DetourInPlace(const char* user, const kv::patch::RoutineRefusal& outcome);

}  // namespace kv::plugin
