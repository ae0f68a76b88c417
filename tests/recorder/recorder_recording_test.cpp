// Recording start and stop: the capture's arguments, the engine variables, the console lines and events.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "recorder/output_names.h"
#include "engine/console/console_output.h"
#include "support/recorder_world.h"
#include "support/console_text.h"
#include "support/full_regex.h"

using namespace kv::recorder;

namespace {

using kv::test::FullyMatches;
using testing::ElementsAre;

const std::string kYellow = "[ConColorMsg 255,255,0,255] ";

class RecorderRecording : public testing::Test {
protected:
    void SetUp() override
    {
        world.WriteDemo("match.dem", 1000);
        world.Run("playdemo match");
        world.TakeOutput();
    }

    std::vector<std::string> Run(const std::string& line)
    {
        world.Run(line);
        return world.TakeOutput();
    }

    std::string InMod(const std::string& name) const { return world.Mod().string() + kPathSeparator + name; }

    // The engine variables the recorder sets, in the order it sets them.
    std::vector<int> EngineVariables()
    {
        std::vector<int> values;
        for (const char* name : {"fps_max", "mat_queue_mode", "host_framerate", "engine_no_focus_sleep",
                                 "snd_mix_async", "snd_noextraupdate", "cl_drawhud"})
            values.push_back(world.IntVar(name));
        return values;
    }

    RecorderWorld world;
};

TEST_F(RecorderRecording, StartHandsTheSettingsToBothCapturesSetsTheEngineAndReports)
{
    Run("recorder_encoder_fps 30; recorder_encoder_codec hevc_vulkan; recorder_encoder_qp 20; "
        "recorder_encoder_volume 0.5");
    const std::vector<int> before = EngineVariables();
    EXPECT_THAT(Run("recorder_start clip"),
                ElementsAre(kYellow + "Started recording <clip.mp4>\\n", "[kelvarin] RECORDER_START"));

    const FakeCapture& capture = world.capture();
    EXPECT_EQ(capture.path, InMod("clip.mp4"));
    EXPECT_EQ(capture.fps, 30);
    EXPECT_EQ(capture.codec, "hevc_vulkan");
    EXPECT_EQ(capture.quality, 20);
    const Recorder& recorder = world.recorder();
    EXPECT_TRUE(RecorderProbe::Recording(recorder));
    EXPECT_EQ(RecorderProbe::FileName(recorder), "clip.mp4");
    EXPECT_EQ(RecorderProbe::OutDir(recorder), world.Mod().string());
    EXPECT_EQ(RecorderProbe::Width(recorder), 1280);
    EXPECT_EQ(RecorderProbe::Height(recorder), 720);
    EXPECT_TRUE(RecorderProbe::Audio(recorder).active.load());
    EXPECT_EQ(RecorderProbe::Audio(recorder).sink.load(), &RecorderProbe::Capture(recorder));
    EXPECT_EQ(RecorderProbe::Audio(recorder).fps.load(), 30);
    EXPECT_FLOAT_EQ(RecorderProbe::Audio(recorder).volume.load(), 0.5f);

    EXPECT_NE(EngineVariables(), before);
    EXPECT_THAT(EngineVariables(), ElementsAre(0, 2, 30, 0, 0, 1, 1));  // the HUD stays
}

TEST_F(RecorderRecording, StopFinishesTheCaptureSetsTheFrameRateBackAndSummarises)
{
    Run("recorder_start clip.mp4");
    for (int i = 0; i < 3; ++i) world.capture().CaptureFrame();
    world.capture().calls.clear();

    const std::vector<std::string> output = Run("recorder_stop");
    ASSERT_EQ(output.size(), 3u);
    EXPECT_THAT(output[0],
                FullyMatches(R"(\[ConColorMsg 255,255,0,255\] Finished recording <clip\.mp4> in )"
                             R"([0-9]+\.[0-9][0-9]s \(3 frames, 1280x720 @ 60 fps\)\\n)"));
    EXPECT_EQ(output[1], kYellow + "Saved to: " + kv::test::AsLogged(InMod("clip.mp4")) + "\\n");
    EXPECT_EQ(output[2], "[kelvarin] RECORDER_STOP");
    // The count is taken before the capture stops, which resets it; the sampler goes after the stop.
    EXPECT_THAT(world.capture().calls, ElementsAre("GetFrameCount", "Stop", "SetFrameCallback empty"));
    EXPECT_FALSE(RecorderProbe::Audio(world.recorder()).active.load());
    EXPECT_EQ(RecorderProbe::Audio(world.recorder()).sink.load(), nullptr);
    // Only the frame rate goes back, to 0 whatever it was.
    EXPECT_THAT(EngineVariables(), ElementsAre(0, 2, 0, 0, 0, 1, 1));
}

TEST_F(RecorderRecording, ACaptureThatCannotStartChangesNoEngineVariable)
{
    world.capture().startSucceeds = false;
    Run("recorder_opt_escstop 1; recorder_opt_hidehud 1");
    const std::vector<int> before = EngineVariables();
    EXPECT_THAT(Run("recorder_start clip"),
                ElementsAre("[ConWarning] Failed to start recording!\\n", "[kelvarin] RECORDER_FAILED"));
    EXPECT_FALSE(RecorderProbe::Recording(world.recorder()));
    EXPECT_FALSE(RecorderProbe::Audio(world.recorder()).active.load());
    EXPECT_EQ(EngineVariables(), before);
    EXPECT_EQ(world.GameUIHides(), 1);  // the menu was hidden before the capture was asked
    EXPECT_THAT(Run("recorder_stop"), ElementsAre("[ConWarning] Not recording!\\n"));
}

TEST_F(RecorderRecording, StartingAgainStopsTheRunningRecordingFirst)
{
    Run("recorder_start first");
    world.recorder().Start("second");
    const std::vector<std::string> output = world.TakeOutput();
    ASSERT_EQ(output.size(), 5u);
    EXPECT_THAT(output[0], testing::StartsWith(kYellow + "Finished recording <first.mp4>"));
    EXPECT_EQ(output[1], kYellow + "Saved to: " + kv::test::AsLogged(InMod("first.mp4")) + "\\n");
    EXPECT_EQ(output[2], "[kelvarin] RECORDER_STOP");
    EXPECT_EQ(output[3], kYellow + "Started recording <second.mp4>\\n");
    EXPECT_EQ(output[4], "[kelvarin] RECORDER_START");
    EXPECT_EQ(world.capture().path, InMod("second.mp4"));
}

TEST_F(RecorderRecording, RecordsIntoTheOutputDirectoryAndRefusesOneThatDoesNotExist)
{
    std::filesystem::create_directory(world.Mod() / "clips");
    Run("recorder_outdir clips; recorder_start clip.MP4");
    EXPECT_EQ(world.capture().path, InMod("clips") + kPathSeparator + "clip.MP4.mp4");
    Run("recorder_stop");

    world.capture().calls.clear();
    EXPECT_THAT(
        Run("recorder_outdir missing; recorder_start clip"),
        ElementsAre("[ConWarning] Recording output directory \"missing\" not found!\\n", "[kelvarin] RECORDER_FAILED"));
    EXPECT_TRUE(world.capture().calls.empty());
    EXPECT_FALSE(RecorderProbe::Recording(world.recorder()));
}

// Windows takes full paths of up to 259 characters, and the engine hands the output directory over in a
// buffer of that size: a longer one would be cut to a folder that may exist, and the recording would go
// there. A directory or a file path that does not fit is refused, and nothing starts.
TEST_F(RecorderRecording, RefusesAnOutputPathThatDoesNotFit)
{
    const std::string mod = world.Mod().string();
    ASSERT_LT(mod.size(), 200u);
    // A folder whose full path is exactly what the longer one's would be cut to.
    const std::string cut(259 - mod.size() - 1, 'd');
    const std::string longer = cut + std::string(20, 'e');
    std::filesystem::create_directory(world.Mod() / cut);
    std::filesystem::create_directory(world.Mod() / longer);
    EXPECT_THAT(Run("recorder_outdir " + longer + "; recorder_start clip"),
                ElementsAre("[ConWarning] Recording output directory \"" + longer + "\" is too long!\\n",
                            "[kelvarin] RECORDER_FAILED"));
    EXPECT_THAT(world.capture().calls, testing::IsEmpty());

    const std::string name(232 - mod.size() - 1 - 4 + 1, 'n');
    EXPECT_THAT(Run("recorder_outdir \"\"; recorder_start " + name),
                ElementsAre("[ConWarning] Recording path \"" + kv::test::AsLogged(InMod(name + ".mp4")) +
                                "\" is too long: it may have at most 232 characters!\\n",
                            "[kelvarin] RECORDER_FAILED"));
    EXPECT_THAT(world.capture().calls, testing::IsEmpty());
    EXPECT_FALSE(RecorderProbe::Recording(world.recorder()));

    // Counted as Windows counts: in UTF-16 units, not bytes. A name as long as a file's name may be in
    // bytes, whose path is longer than the limit in bytes but not in UTF-16 units, records.
    std::string accented;
    for (std::size_t i = 0; i < (228 - 4) / 2; ++i) accented += "\xc3\xa9";
    ASSERT_GT(InMod(accented + ".mp4").size(), 232u);
    Run("recorder_start " + accented);
    EXPECT_TRUE(RecorderProbe::Recording(world.recorder()));
    EXPECT_EQ(world.capture().path, InMod(accented + ".mp4"));
}

// Nothing thrown beneath the recorder goes back into the engine's code that called it: the console
// command, and the engine's demo stop and GameUI's menu through their detours, each stop it and say so on
// the console, and a recording that was running still ends with its event.
TEST_F(RecorderRecording, AStartThatThrowsIsStoppedAtTheCommand)
{
    world.capture().startThrows = true;
    world.Run("recorder_start clip");
    EXPECT_THAT(world.TakeOutput(),
                ElementsAre(testing::StartsWith("[ConWarning] [kelvarin] recorder_start stopped: ")));
    EXPECT_FALSE(RecorderProbe::Recording(world.recorder()));
    EXPECT_TRUE(world.demo().IsPlaying());
}

TEST_F(RecorderRecording, AStopThatThrowsEndsTheRecordingWithRecorderFailedWhereverItCameFrom)
{
    const struct {
        const char* how;
        std::function<void(RecorderWorld&)> stop;
        std::vector<std::string> after;  // what follows the recording's event
        bool demoPlaysOn;
    } cases[] = {
        {"recorder_stop", [](RecorderWorld& w) { w.Run("recorder_stop"); }, {}, true},
        // The engine's own stop runs after the detour's.
        {"the engine's demo stop", [](RecorderWorld& w) { w.Run("stopdemo"); }, {"[kelvarin] DEMO_EXIT"}, false},
        {"GameUI's menu", [](RecorderWorld& w) { w.OpenMenu(); }, {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        world.Run("recorder_opt_escstop 1; playdemo match; recorder_start clip");
        world.TakeOutput();
        world.capture().stopThrows = true;
        c.stop(world);
        world.capture().stopThrows = false;

        const std::vector<std::string> output = world.TakeOutput();
        ASSERT_GE(output.size(), 2u);
        EXPECT_THAT(output[0], testing::StartsWith("[ConWarning] [kelvarin] recorder_stop stopped: "));
        EXPECT_EQ(output[1], "[kelvarin] RECORDER_FAILED");
        EXPECT_THAT(std::vector<std::string>(output.begin() + 2, output.end()), testing::IsSupersetOf(c.after));
        EXPECT_FALSE(RecorderProbe::Recording(world.recorder()));
        EXPECT_EQ(world.demo().IsPlaying(), c.demoPlaysOn);
    }
}

TEST_F(RecorderRecording, HandsTheFrameRateOnAsSet)
{
    Run("recorder_encoder_fps 0; recorder_start clip");
    EXPECT_EQ(world.capture().fps, 0);
    EXPECT_EQ(RecorderProbe::Audio(world.recorder()).fps.load(), 0);
    EXPECT_EQ(world.IntVar("host_framerate"), 0);
    const std::vector<std::string> output = Run("recorder_stop");
    ASSERT_FALSE(output.empty());
    EXPECT_THAT(output[0], testing::HasSubstr("@ 0 fps)"));
}

// The engine, the video and the sound run at one rate, or the recording would not last the game time
// it shows: a rate above the capture's limit is brought down to it for all three, and a negative rate,
// neither a fixed rate nor the wall clock, records nothing.
TEST_F(RecorderRecording, TakesTheFrameRateOnlyWithinWhatTheCaptureCanRecord)
{
    EXPECT_THAT(Run("recorder_encoder_fps 5000; recorder_start clip"),
                testing::Contains("[ConWarning] [Recorder] WARNING: recorder_encoder_fps 5000 is above 1000; "
                                  "recording at 1000 fps\\n"));
    EXPECT_EQ(world.capture().fps, 1000);
    EXPECT_EQ(RecorderProbe::Audio(world.recorder()).fps, 1000);
    EXPECT_EQ(world.IntVar("host_framerate"), 1000);
    EXPECT_THAT(Run("recorder_stop"), testing::Contains(testing::HasSubstr("@ 1000 fps)")));

    world.capture().calls.clear();
    EXPECT_THAT(Run("recorder_encoder_fps -5; recorder_start clip"),
                ElementsAre("[ConWarning] recorder_encoder_fps -5 cannot be used: it takes 0 (frames timed by the "
                            "wall clock) or 1 to 1000!\\n",
                            "[kelvarin] RECORDER_FAILED"));
    EXPECT_TRUE(world.capture().calls.empty());
    EXPECT_EQ(world.IntVar("host_framerate"), 0);
}

TEST_F(RecorderRecording, HidesTheHudByTheOptionAsItStandsAtStartAndAtStop)
{
    struct Case {
        const char* atStart;
        const char* atStop;
        int hudWhileRecording;
        int hudAfter;
    };
    const Case cases[] = {
        {"0", "0", 1, 1},
        {"1", "1", 0, 1},
        {"0", "1", 1, 1},  // shown at stop although start never hid it
        {"1", "0", 0, 0},  // stays hidden
    };
    for (const Case& c : cases) {
        Run(std::string("cl_drawhud 1; recorder_opt_hidehud ") + c.atStart + "; recorder_start clip");
        EXPECT_EQ(world.IntVar("cl_drawhud"), c.hudWhileRecording) << c.atStart << c.atStop;
        Run(std::string("recorder_opt_hidehud ") + c.atStop + "; recorder_stop");
        EXPECT_EQ(world.IntVar("cl_drawhud"), c.hudAfter) << c.atStart << c.atStop;
    }
}

TEST_F(RecorderRecording, UnloadingMidRecordingEndsOnlyTheCaptures)
{
    Run("recorder_start clip");
    world.recorder().Unload();
    EXPECT_TRUE(world.TakeOutput().empty());  // no summary, no RECORDER_STOP
    EXPECT_TRUE(RecorderProbe::Recording(world.recorder()));
    EXPECT_FALSE(RecorderProbe::Audio(world.recorder()).active.load());
    EXPECT_EQ(world.IntVar("host_framerate"), 60);
}

}  // namespace
