// A recording whose file could not be written ends with its own event word: a program that reads only
// the event lines tells it from a saved one, and one that knows only the words for success never sees
// RECORDER_STOP for it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "recorder/output_names.h"
#include "support/console_text.h"
#include "support/recorder_world.h"

using namespace kv::recorder;

namespace {

using testing::ElementsAre;

TEST(RecorderFailedEvent, AFailedFileEndsWithRecorderFailedInPlaceOfRecorderStop)
{
    RecorderWorld world;
    world.WriteDemo("match.dem", 1000);
    world.Run("playdemo match");
    world.Run("recorder_start clip");
    world.TakeOutput();

    world.capture().fileFails = true;
    world.Run("recorder_stop");
    const std::string path = world.Mod().string() + kPathSeparator + "clip.mp4";
    EXPECT_THAT(
        world.TakeOutput(),
        ElementsAre("[ConWarning] Recording <clip.mp4> failed: " + kv::test::AsLogged(path) + " was not saved\\n",
                    "[kelvarin] RECORDER_FAILED"));

    // The next recording that is written completely says RECORDER_STOP again.
    world.capture().fileFails = false;
    world.Run("recorder_start clip; recorder_stop");
    EXPECT_THAT(world.TakeOutput(), testing::Contains("[kelvarin] RECORDER_STOP"));
}

}  // namespace
