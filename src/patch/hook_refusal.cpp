#include "patch/hook_refusal.h"

#include <mutex>
#include <unordered_map>

namespace kv::patch {
namespace {

struct RefusalLog {
    std::mutex lock;
    std::unordered_map<const void*, HookRefusal> byTarget;
};

// Never destroyed: hooks are disabled and enabled from static owners' teardown too.
RefusalLog& Log()
{
    static auto* log = new RefusalLog;
    return *log;
}

}  // namespace

const char* DescribeRefusal(HookRefusal refusal)
{
    switch (refusal) {
    case HookRefusal::None:
        return "";
    case HookRefusal::NotBuilt:
        return "the hook was built without a target or a detour";
    case HookRefusal::TargetChanged:
        return "the target's first bytes changed since the hook was built";
    case HookRefusal::BadLength:
        return "the taken bytes do not end on a whole instruction";
    case HookRefusal::RoutineEndsInPatch:
        return "the routine ends inside the patch and other code follows";
    case HookRefusal::BranchIntoTakenBytes:
        return "a branch lands inside the patched bytes";
    case HookRefusal::LoopBranch:
        return "a loop or jrcxz instruction is among the taken bytes";
    case HookRefusal::OperandSizeBranch:
        return "a 16-bit relative branch is among the taken bytes";
    case HookRefusal::RelativeTransaction:
        return "an xbegin instruction is among the taken bytes";
    case HookRefusal::NoTrampolineMemory:
        return "no memory for the trampoline within reach of the target";
    case HookRefusal::TargetNotWritable:
        return "the target could not be made writable";
    case HookRefusal::ThreadsNotHeld:
        return "the other threads could not be held still";
    }
    return "";
}

HookRefusal LastEnableRefusal(const void* target)
{
    RefusalLog& log = Log();
    const std::lock_guard guard(log.lock);
    const auto found = log.byTarget.find(target);
    return found == log.byTarget.end() ? HookRefusal::None : found->second;
}

void RecordEnableOutcome(const void* target, HookRefusal refusal)
{
    RefusalLog& log = Log();
    const std::lock_guard guard(log.lock);
    if (refusal == HookRefusal::None) {
        log.byTarget.erase(target);
    } else {
        log.byTarget[target] = refusal;
    }
}

}  // namespace kv::patch
