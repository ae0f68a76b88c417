/*
 * Turns a patch refusal into one console log line naming the module, the routine and why, and
 * tells the caller whether the detour stands; the RoutineRefusal overloads unwrap an owner's first
 * failure and forward to the three-argument forms.
 */
#include "plugin/detour_report.h"

#include "plugin/log.h"

namespace kv::plugin {

bool DetourInPlace(const char* user, const char* routine, kv::patch::HookRefusal refusal)
{
    if (refusal == kv::patch::HookRefusal::None) return true;
    Log("%s needs %s: %s\n", user, routine, kv::patch::DescribeRefusal(refusal));
    return false;
}

bool DetourInPlace(const char* user, const kv::patch::RoutineRefusal& outcome)
{
    // A null routine means nothing failed, so the detour counts as in place and no line is logged.
    return outcome.routine == nullptr || DetourInPlace(user, outcome.routine, outcome.refusal);
}

void ReportDetourRemoval(const char* user, const char* routine, kv::patch::HookRefusal refusal)
{
    if (refusal == kv::patch::HookRefusal::None) return;
    Log("%s could not remove its detour of %s: %s\n", user, routine, kv::patch::DescribeRefusal(refusal));
}

void ReportDetourRemoval(const char* user, const kv::patch::RoutineRefusal& outcome)
{
    if (outcome.routine != nullptr) ReportDetourRemoval(user, outcome.routine, outcome.refusal);
}

}  // namespace kv::plugin
