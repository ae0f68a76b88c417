// How a module's detour that could not be taken out reaches the console: one line naming the module,
// the routine and why, and nothing when the detour came out.
#include <gtest/gtest.h>

#include <string>

#include "plugin/detour_report.h"
#include "support/console_capture.h"

using kv::patch::HookRefusal;
using kv::patch::RoutineRefusal;
using kv::plugin::ReportDetourRemoval;

namespace {

TEST(DetourRemovalReport, OneLineForAFailedRemovalAndNothingOtherwise)
{
    const struct {
        const char* name;
        RoutineRefusal outcome;
        std::string line;
    } cases[] = {
        {"removed", {"the engine's sound paint", HookRefusal::None}, ""},
        {"nothing named", {}, ""},
        {"not writable",
         {"the engine's sound paint", HookRefusal::TargetNotWritable},
         "[kelvarin] Recorder could not remove its detour of the engine's sound paint: the target could not be "
         "made writable\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            const kv::test::ConsoleCapture console;
            ReportDetourRemoval("Recorder", c.outcome);
            EXPECT_EQ(console.Text(), c.line);
        }
        if (c.outcome.routine == nullptr) continue;
        const kv::test::ConsoleCapture console;
        ReportDetourRemoval("Recorder", c.outcome.routine, c.outcome.refusal);
        EXPECT_EQ(console.Text(), c.line);
    }
}

}  // namespace
