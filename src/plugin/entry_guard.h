#pragma once
// Where the game calls into the library (the plugin's callbacks, console commands, detours) no C++
// exception may go back: the game's code has no handler for one, and the game would end. What can throw
// beneath such an entry (an allocation that fails, the standard library refusing an argument) is caught
// at the entry, reported on the console, and goes no further; the entry then returns to the game as it
// would after a failure of its own. A try block costs nothing on the way that throws nothing, so the hot
// paths (present, sound) are guarded the same way.
//
// Header only: the capture and the sound capture, which are built without the plugin's library, guard
// their detours with it too; it needs tier0's console output alone.
#include <exception>
#include <utility>

#include "plugin/log.h"
#include "tier0/dbg.h"
#include "tier1/convar.h"

namespace kv::plugin {

// The console warning for an exception stopped at `entry`: "[kelvarin] <entry> stopped: <what>".
inline void ReportStoppedException(const char* entry, const char* what) noexcept
{
    ConWarning("[%s] %s stopped: %s\n", kProductWord, entry, what);
}

// Runs `work`; an exception it lets out ends here, reported with ReportStoppedException. True when
// `work` returned normally.
template <class Work>
bool RunGuarded(const char* entry, Work&& work) noexcept
{
    try {
        std::forward<Work>(work)();
        return true;
    } catch (const std::exception& error) {
        ReportStoppedException(entry, error.what());
    } catch (...) {
        ReportStoppedException(entry, "an unknown exception");
    }
    return false;
}

// A console command bound to a member of `Owner`, as CConCommandMemberAccessor binds it, whose callback
// lets no exception back into the engine's console.
template <class Owner>
class GuardedCommand final : public CConCommandMemberAccessor<Owner> {
public:
    using CConCommandMemberAccessor<Owner>::CConCommandMemberAccessor;

    KV_TABLE_DESTRUCTOR_OVERRIDE

    void CommandCallback(const CCommand& command) override
    {
        RunGuarded(this->GetName(), [&] { CConCommandMemberAccessor<Owner>::CommandCallback(command); });
    }
};

}  // namespace kv::plugin
