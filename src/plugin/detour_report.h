#pragma once
// How the plugin's modules report a detour they could not put in place, or could not take out again.
// The patch library returns its refusal and prints nothing; the module prints it here, on the console
// log, naming itself, the routine and why. A refused detour then fails the module's Load as it would
// without the line; one that stays in place after Unload goes on sending the game's calls into the
// plugin, and the line gives a crash after the unload its cause on the console.
#include "patch/hook_refusal.h"

namespace kv::plugin {

// True when `refusal` is None. Otherwise false, after the console log line
// "<user> needs <routine>: <why>" (`user` a module's name, `routine` what the game calls it in words).
bool DetourInPlace(const char* user, const char* routine, kv::patch::HookRefusal refusal);
// The same for an owner's first failure (in place when it names no routine).
bool DetourInPlace(const char* user, const kv::patch::RoutineRefusal& outcome);

// Nothing when `refusal` is None (the detour is out); otherwise the console log line
// "<user> could not remove its detour of <routine>: <why>".
void ReportDetourRemoval(const char* user, const char* routine, kv::patch::HookRefusal refusal);
// The same for an owner's first failure (nothing when it names no routine).
void ReportDetourRemoval(const char* user, const kv::patch::RoutineRefusal& outcome);

}  // namespace kv::plugin
