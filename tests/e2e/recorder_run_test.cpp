// Demo-range recording through the host: the plugin loaded by the host's engine, the bundled demo
// played through recorder_run, judged by the event lines and console writes on one pipe (the console
// is sent into standard output), and by the files the recording leaves.
//
// The real plugin cannot record here (the GPU has no video encoder), but its demo detours and commands
// work all the same; the plugin built with the software stand-in encoder records for real, from the
// frames the host renders with --render.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#ifndef _WIN32  // a full disk is made with Linux facilities (see CMakeLists.txt)
#include "encoder_support/full_disk.h"
#endif
#include "demo_file.h"
#include "encoder_support/mp4_inspection.h"
#include "host_process.h"
#include "support/console_text.h"
#include "temp_directory.h"

namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;
using testing::Not;

const std::filesystem::path kBundledDemo = std::filesystem::path(KELVARIN_HOST_GAME_DIR) / "sample.dem";

// A game folder of its own for each test, holding the bundled demo.
class GameFolder {
public:
    GameFolder() { std::filesystem::copy_file(kBundledDemo, m_folder.Path() / "sample.dem"); }
    const std::filesystem::path& Path() const { return m_folder.Path(); }
    std::filesystem::path operator/(const std::string& name) const { return m_folder.Path() / name; }

private:
    TempDirectory m_folder;
};

HostRun RunPlugin(const char* plugin, const GameFolder& game, std::vector<std::string> switches,
                  std::vector<std::string> lines)
{
    std::vector<std::string> args{"--plugin", plugin, "--game", game.Path().string(), "--console-log", "-"};
    args.insert(args.end(), switches.begin(), switches.end());
    args.push_back("--");
    args.insert(args.end(), lines.begin(), lines.end());
    return RunHost(args, /*consoleToLog=*/false);
}

std::vector<std::string> Events(const HostRun& run)
{
    std::vector<std::string> events;
    for (const std::string& line : Lines(run.out))
        if (line.starts_with("[kelvarin] ")) events.push_back(line.substr(11));
    return events;
}

std::vector<std::string> FileLines(const std::filesystem::path& path)
{
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
}

TEST(RecorderRunWithoutEncoder, DrivesTheDemoThroughItsScriptButCannotStartRecording)
{
    GameFolder game;
    // The recording never starts, so nothing sets host_framerate: at the wall clock a slow frame would pass
    // several ticks, and the stop at tick 300 would land on 301 or 302. One tick a frame keeps it exact.
    const HostRun run =
        RunPlugin(KELVARIN_PLUGIN_PATH, game, {}, {"host_framerate 60", "recorder_run clip sample 100 300"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Its engine detours went in before the capture refused this GPU. The start tick tells a program
    // that nothing is recorded.
    EXPECT_THAT(Events(run),
                ElementsAre("PLUGIN_LOADING", "PLUGIN_LOADED", "DEMO_LAUNCH", "DEMO_SKIP", "RECORDER_FAILED",
                            "DEMO_EXIT", "PLUGIN_UNLOADING", "PLUGIN_UNLOADED"));
    EXPECT_TRUE(ContainsInOrder(Lines(run.out),
                                {"[Warning] - Recorder\\n", "[ConMsg] Loaded 102 demo actions from __override.vdm.\\n",
                                 "[ConWarning] Failed to start recording!\\n", "[kelvarin] RECORDER_FAILED",
                                 "[ConWarning] Not recording!\\n", "[kelvarin] DEMO_EXIT",
                                 "[ConMsg] Demo playback of sample.dem stopped at tick 300.\\n"}));
    EXPECT_FALSE(std::filesystem::exists(game / "__override.vdm"));
    EXPECT_FALSE(std::filesystem::exists(game / "clip.mp4"));
}

TEST(RecorderRunWithoutEncoder, ALeftoverScriptIsRemovedAtLoad)
{
    GameFolder game;
    std::ofstream(game / "__override.vdm") << "demoactions { \"1\" { factory \"PlayCommands\" starttick \"1\" "
                                              "commands \"stopdemo\" } }";
    // Ten frames a second of game time: the whole demo in a hundred frames.
    const HostRun run = RunPlugin(KELVARIN_PLUGIN_PATH, game, {}, {"host_framerate 10", "playdemo sample"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_FALSE(std::filesystem::exists(game / "__override.vdm"));
    // The demo played to its end with no script of anyone's.
    EXPECT_THAT(Lines(run.out), Not(Contains(HasSubstr("demo actions from"))));
    EXPECT_THAT(Lines(run.out), Contains("[ConMsg] Demo playback of sample.dem stopped at tick 600.\\n"));
}

TEST(RecorderRunWithoutEncoder, WithoutGameUITheEngineDetoursStillWork)
{
    GameFolder game;
    const HostRun run =
        RunPlugin(KELVARIN_PLUGIN_PATH, game, {"--without-gameui"}, {"recorder_run clip sample 10 200"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_THAT(Lines(run.out), Contains("[Warning] - Recorder\\n"));
    EXPECT_THAT(Lines(run.out),
                Contains("[Msg] Recorder needs GameUI's menu-opened handler: it was not found in "
                         "the game\\n"));
    EXPECT_THAT(Events(run),
                ElementsAre("PLUGIN_LOADING", "PLUGIN_LOADED", "DEMO_LAUNCH", "DEMO_SKIP", "RECORDER_FAILED",
                            "DEMO_EXIT", "PLUGIN_UNLOADING", "PLUGIN_UNLOADED"));
}

// The game's own files are never taken for capture data: the run is refused before the demo plays.
TEST(RecorderRunWithoutEncoder, CaptureDataNeverReplacesAGameFile)
{
    GameFolder game;
    std::filesystem::copy_file(std::filesystem::path(KELVARIN_HOST_GAME_DIR) / "gameinfo.txt", game / "gameinfo.txt");
    const HostRun run =
        RunPlugin(KELVARIN_PLUGIN_PATH, game, {}, {"recorder_opt_capdata 1", "recorder_run gameinfo sample 100 400"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(ContainsInOrder(Lines(run.out),
                                {"[ConWarning] Not replacing " + kv::test::AsLogged((game / "gameinfo.txt").string()) +
                                     ": it is not the capture data of a recording!\\n",
                                 "[ConWarning] Failed to start recording!\\n"}));
    EXPECT_THAT(Events(run), ElementsAre("PLUGIN_LOADING", "PLUGIN_LOADED", "PLUGIN_UNLOADING", "PLUGIN_UNLOADED"));
    std::ifstream original(std::filesystem::path(KELVARIN_HOST_GAME_DIR) / "gameinfo.txt");
    std::ifstream kept(game / "gameinfo.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}),
              std::string(std::istreambuf_iterator<char>(original), {}));
}

TEST(RecorderRunWithoutEncoder, PlaysTheDemoFileItChecked)
{
    GameFolder game;
    std::filesystem::copy_file(kBundledDemo, game / "sample.x.dem");
    const HostRun run = RunPlugin(KELVARIN_PLUGIN_PATH, game, {}, {"recorder_run clip sample.x 100 300"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(ContainsInOrder(Lines(run.out),
                                {"[ConMsg] Playing demo from sample.x.dem.\\n", "[kelvarin] DEMO_LAUNCH",
                                 "[ConMsg] Loaded 102 demo actions from __override.vdm.\\n"}));
    EXPECT_FALSE(std::filesystem::exists(game / "__override.vdm"));
}

TEST(RecorderRunWithoutEncoder, GameUIsOwnMenuHandlerStillRuns)
{
    GameFolder game;
    const HostRun run = RunPlugin(KELVARIN_PLUGIN_PATH, game, {}, {"gameui_activate", "gameui_activate"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(ContainsInOrder(Lines(run.out),
                                {"[ConMsg] GameUI: menu opened (1)\\n", "[ConMsg] GameUI: menu opened (2)\\n"}));
}

// FFmpeg 7.1 never frees a Vulkan frames context it has uploaded into, nor its device (see
// tests/capture/encoder_support/ffmpeg_upload_defect.h); once the host has unloaded the plugin, and
// FFmpeg with it, a leak checker can no longer tell that memory from any other. Hosts that record run
// without the leak check; AddressSanitizer's other checks stay on.
class RecorderRunWithStandInEncoder : public testing::Test {
protected:
    void SetUp() override
    {
        if (const char* options = std::getenv("ASAN_OPTIONS")) m_saved = options;
        setenv("ASAN_OPTIONS", (m_saved ? *m_saved + ":detect_leaks=0" : "detect_leaks=0").c_str(), 1);
    }
    void TearDown() override
    {
        if (m_saved)
            setenv("ASAN_OPTIONS", m_saved->c_str(), 1);
        else
            unsetenv("ASAN_OPTIONS");
    }

private:
    std::optional<std::string> m_saved;
};

// A run's events; `end` is the recording's last: RECORDER_STOP when it was saved.
std::vector<std::string> RunEvents(const char* end = "RECORDER_STOP")
{
    std::vector<std::string> events = {"PLUGIN_LOADING", "PLUGIN_LOADED", "DEMO_LAUNCH", "DEMO_SKIP", "RECORDER_START"};
    for (int i = 1; i <= 100; ++i) events.push_back("RECORDER_PROGRESS_" + std::to_string(i));
    events.insert(events.end(), {end, "DEMO_EXIT", "PLUGIN_UNLOADING", "PLUGIN_UNLOADED"});
    return events;
}

TEST_F(RecorderRunWithStandInEncoder, RecordsTheRangeWithProgressAndCaptureData)
{
    GameFolder game;
    const HostRun run =
        RunPlugin(KELVARIN_STANDIN_PLUGIN_PATH, game, {"--render"},
                  {"mat_setvideomode 640 480 1", "recorder_opt_capdata 1", "recorder_run clip sample 100 220 alpha"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_THAT(Events(run), ElementsAreArray(RunEvents()));
    const std::vector<std::string> lines = Lines(run.out);
    EXPECT_THAT(lines, Contains("[ConColorMsg 0,153,0,255] + Recorder\\n"));
    EXPECT_THAT(lines, Contains("[ConMsg] Spectating \"alpha\"\\n"));
    EXPECT_THAT(
        lines,
        Contains("[ConColorMsg 255,255,0,255] Saved to: " + kv::test::AsLogged((game / "clip.mp4").string()) + "\\n"));
    EXPECT_THAT(lines, Not(Contains(HasSubstr("validation error"))));

    EXPECT_GT(std::filesystem::file_size(game / "clip.mp4"), 0u);
    // One line per captured frame, as many as the summary counts: the first present after the start
    // is not captured, so the frames run from two ticks after the start tick to the end tick.
    const std::vector<std::string> data = FileLines(game / "clip.txt");
    EXPECT_THAT(lines, Contains(HasSubstr("(" + std::to_string(data.size()) + " frames, 640x480 @ 60 fps)")));
    ASSERT_EQ(data.size(), 119u);
    EXPECT_EQ(data.front(), "102 230.00 -115.00 27.50");  // alpha (entity 2) at tick 102
    EXPECT_EQ(data.back(), "220 348.00 -174.00 57.00");
}

// The recording lasts the game time of its ticks at the demo's own tick rate, whatever the frame rate:
// a frame at fps covers 1/fps of game time. The recording starts at the frame after the one showing
// the start tick, and the first present after the start is not captured, so it holds a frame less
// than the game time at its frame rate.
struct GameTimeCase {
    const char* demo;  // bundled
    int fps;
    int frames;  // of ticks 100 to 400
};

class RecordingGameTime : public RecorderRunWithStandInEncoder, public testing::WithParamInterface<GameTimeCase> {};

TEST_P(RecordingGameTime, FramesAreTheRangesGameTimeAtTheFrameRateAndTheSoundLastsAsLong)
{
    const GameTimeCase& c = GetParam();
    GameFolder game;
    std::filesystem::copy_file(std::filesystem::path(KELVARIN_HOST_GAME_DIR) / (std::string(c.demo) + ".dem"),
                               game / (std::string(c.demo) + ".dem"), std::filesystem::copy_options::skip_existing);
    const HostRun run = RunPlugin(KELVARIN_STANDIN_PLUGIN_PATH, game, {"--render"},
                                  {"mat_setvideomode 320 240 1", "recorder_encoder_fps " + std::to_string(c.fps),
                                   std::string("recorder_run clip ") + c.demo + " 100 400"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_THAT(Events(run), ElementsAreArray(RunEvents()));

    const std::string path = (game / "clip.mp4").string();
    const std::vector<encoder_test::StreamInfo> streams = encoder_test::ReadStreams(path);
    ASSERT_FALSE(streams.empty());
    const encoder_test::StreamInfo& video = streams.front();
    ASSERT_EQ(video.type, AVMEDIA_TYPE_VIDEO);
    const int frames = static_cast<int>(video.pts.size());
    EXPECT_EQ(frames, c.frames);
    const double seconds = static_cast<double>(video.duration) * video.timeBase.num / video.timeBase.den;
    EXPECT_NEAR(seconds * c.fps, frames, 1.0) << seconds << " s";
    // The engine mixes in steps of 4 samples (carrying the rest to the next frame), 8.2 ticks of 1/90000 s.
    const encoder_test::TrackLengths lengths = encoder_test::ReadTrackLengths(path);
    EXPECT_GT(lengths.sound, 0);
    EXPECT_NEAR(lengths.video, lengths.sound, 4 * 90000 / 44100 + 1) << "in 1/90000 s";
}

INSTANTIATE_TEST_SUITE_P(FrameRates, RecordingGameTime,
                         testing::Values(GameTimeCase{"sample", 30, 149},  // 60 ticks a second: 5 s
                                         GameTimeCase{"sample", 60, 299}, GameTimeCase{"sample", 120, 599},
                                         GameTimeCase{"sample66", 60, 269}),  // 66.67 ticks a second: 4.5 s
                         [](const testing::TestParamInfo<GameTimeCase>& info) {
                             return std::string(info.param.demo) + "_" + std::to_string(info.param.fps) + "fps";
                         });

// A header may claim any length: the demo, and a recording running to a later end tick, end where the
// demo's messages do.
// The engine unloads the plugin in the middle of a recording and loads it again, as a player may with
// plugin_unload and plugin_load: the library has left the process in between, so the plugin loaded again
// knows nothing of the earlier recording, and once the game has made its swapchain again for the new
// detours, it records afresh.
TEST_F(RecorderRunWithStandInEncoder, AfterAnUnloadMidRecordingThePluginLoadedAgainRecordsAfresh)
{
    GameFolder game;
    const std::string plugin = KELVARIN_STANDIN_PLUGIN_PATH;
    const auto action = [](int number, int tick, const std::string& commands) {
        return "\"" + std::to_string(number) + "\" { factory \"PlayCommands\" starttick \"" + std::to_string(tick) +
            "\" commands \"" + commands + "\" }\n";
    };
    std::ofstream(game / "sample.vdm") << "demoactions {\n"
                                       << action(1, 20, "recorder_start first")
                                       << action(2, 100, "plugin_unload; plugin_load " + plugin)
                                       << action(3, 150, "recorder_start second") << action(4, 250, "recorder_stop")
                                       << "}";
    const HostRun run =
        RunPlugin(plugin.c_str(), game, {"--render"}, {"mat_setvideomode 640 480 1", "playdemo sample"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_THAT(Events(run),
                ElementsAre("PLUGIN_LOADING", "PLUGIN_LOADED", "DEMO_LAUNCH", "RECORDER_START", "PLUGIN_UNLOADING",
                            "PLUGIN_UNLOADED", "PLUGIN_LOADING", "PLUGIN_LOADED", "RECORDER_START", "RECORDER_STOP",
                            "DEMO_EXIT", "PLUGIN_UNLOADING", "PLUGIN_UNLOADED"));
    const std::vector<std::string> lines = Lines(run.out);
    EXPECT_THAT(lines, Not(Contains(HasSubstr("Already recording"))));
    // The earlier load's recording is not stopped again by the later load.
    EXPECT_THAT(lines, Not(Contains(HasSubstr("Finished recording <first.mp4>"))));
    // From two ticks after its start tick to its stop tick, as any recording.
    const std::vector<encoder_test::StreamInfo> streams = encoder_test::ReadStreams((game / "second.mp4").string());
    ASSERT_FALSE(streams.empty());
    EXPECT_EQ(streams[0].type, AVMEDIA_TYPE_VIDEO);
    EXPECT_EQ(streams[0].pts.size(), 99u);
}

TEST_F(RecorderRunWithStandInEncoder, ADemoEndsWhereItsMessagesEndWhateverItsHeaderClaims)
{
    GameFolder game;
    WriteDemoFile(game / "liar.dem", {.lastTick = 250, .claimedTicks = 2147483647, .packets = 250});
    const HostRun run = RunPlugin(KELVARIN_STANDIN_PLUGIN_PATH, game, {"--render"},
                                  {"mat_setvideomode 320 240 1", "recorder_run clip liar 100 100000"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_THAT(Events(run),
                ElementsAre("PLUGIN_LOADING", "PLUGIN_LOADED", "DEMO_LAUNCH", "DEMO_SKIP", "RECORDER_START",
                            "RECORDER_STOP", "DEMO_EXIT", "PLUGIN_UNLOADING", "PLUGIN_UNLOADED"));
    EXPECT_THAT(Lines(run.out), Contains("[ConMsg] Demo playback of liar.dem stopped at tick 250.\\n"));
    EXPECT_GT(std::filesystem::file_size(game / "clip.mp4"), 0u);
}

#ifndef _WIN32
// The disk fills up during the recording: the recording ends at the failed write with the file's name
// and the reason, the demo and its events go on, nothing reports the file as saved (its event is
// RECORDER_FAILED, not RECORDER_STOP), and an earlier recording of the name is left as it was.
TEST_F(RecorderRunWithStandInEncoder, AFullDiskEndsTheRecordingAndNothingIsReportedSaved)
{
    GameFolder game;
    // The muxer writes 32 KiB at a time: its first write, a few nearly lossless frames in, no longer fits.
    const encoder_test::SmallFileSystem disk(16 * 1024);
    if (!disk.Mounted()) GTEST_SKIP() << "mounting a small file system needs root";
    const std::string earlier = "an earlier recording of the name";
    std::ofstream(disk.Path() / "clip.mp4") << earlier;
    const HostRun run = RunPlugin(KELVARIN_STANDIN_PLUGIN_PATH, game, {"--render"},
                                  {"recorder_opt_capdata 1", "recorder_encoder_qp 1",
                                   "recorder_outdir " + disk.Path().string(), "recorder_run clip sample 100 220"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_THAT(Events(run), ElementsAreArray(RunEvents("RECORDER_FAILED")));
    const std::string path = (disk.Path() / "clip.mp4").string();
    // The muxer's buffer reaches the disk once it is full or at the trailer, whichever comes first: how
    // far the picture compresses decides which write is the first to fail.
    const std::vector<std::string> lines = Lines(run.out);
    const std::string packetFailed = "[ConWarning] [Recorder] [MP4] ERROR: av_interleaved_write_frame failed for " +
        path + ": No space left on device\\n";
    const std::string trailerFailed =
        "[ConWarning] [Recorder] [MP4] ERROR: av_write_trailer failed for " + path + ": No space left on device\\n";
    const std::string saveFailed = "[ConWarning] Recording <clip.mp4> failed: " + path + " was not saved\\n";
    EXPECT_TRUE(ContainsInOrder(lines,
                                {packetFailed, "[ConWarning] [Recorder] ERROR: Capture failed, stopping recording\\n",
                                 saveFailed, "[kelvarin] RECORDER_FAILED"}) ||
                ContainsInOrder(lines, {trailerFailed, saveFailed, "[kelvarin] RECORDER_FAILED"}))
        << run.out;
    EXPECT_THAT(Lines(run.out), Not(Contains(HasSubstr("Saved to:"))));
    EXPECT_THAT(Lines(run.out), Not(Contains(HasSubstr("Finished recording"))));
    EXPECT_FALSE(std::filesystem::exists(disk.Path() / "clip.txt")) << "no capture data for a recording that failed";
    EXPECT_EQ(FileLines(disk.Path() / "clip.mp4"), std::vector<std::string>{earlier});
    for (const auto& entry : std::filesystem::directory_iterator(disk.Path()))
        EXPECT_NE(entry.path().extension(), ".part") << entry.path();
}
#endif

// A name that is not UTF-8 text (here typed in a file saved in a one-byte code page, as a .cfg or a demo's
// script may be) names no file Windows can make: each command that takes one refuses it with a line of its
// own, nothing is recorded, nothing is written, and the game goes on.
TEST_F(RecorderRunWithStandInEncoder, NamesThatAreNotUtf8AreRefusedAndTheGameGoesOn)
{
    // A refused recorder_start ends in RECORDER_FAILED; a refused recorder_run plays no demo of its own.
    const struct {
        const char* command;
        const char* refusal;
        std::vector<std::string> events;
    } cases[] = {
        {"recorder_start clip\xff",
         "[ConWarning] Invalid file name \"clip\xff\": it is not UTF-8 text!\\n",
         {"DEMO_LAUNCH", "RECORDER_FAILED", "DEMO_EXIT"}},
        {"recorder_run clip\xff sample 100 220",
         "[ConWarning] Invalid file name \"clip\xff\": it is not UTF-8 text!\\n",
         {"DEMO_LAUNCH", "DEMO_EXIT"}},
        {"recorder_run clip sample\xff 100 220",
         "[ConWarning] Invalid demo name \"sample\xff\": it is not UTF-8 text!\\n",
         {"DEMO_LAUNCH", "DEMO_EXIT"}},
        {"recorder_outdir \xff; recorder_start clip",
         "[ConWarning] Recording output directory \"\xff\" is not UTF-8 text!\\n",
         {"DEMO_LAUNCH", "RECORDER_FAILED", "DEMO_EXIT"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        GameFolder game;
        std::ofstream(game / "sample.vdm", std::ios::binary)
            << "demoactions {\n\"1\" { factory \"PlayCommands\" starttick \"20\" commands \"" << c.command
            << "\" }\n\"2\" { factory \"PlayCommands\" starttick \"50\" commands \"stopdemo\" }\n}";
        const HostRun run = RunPlugin(KELVARIN_STANDIN_PLUGIN_PATH, game, {"--render"},
                                      {"mat_setvideomode 640 480 1", "playdemo sample"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        std::vector<std::string> events{"PLUGIN_LOADING", "PLUGIN_LOADED"};
        events.insert(events.end(), c.events.begin(), c.events.end());
        events.insert(events.end(), {"PLUGIN_UNLOADING", "PLUGIN_UNLOADED"});
        EXPECT_EQ(Events(run), events);
        EXPECT_THAT(Lines(run.out), Contains(c.refusal));
        EXPECT_THAT(Lines(run.out), Contains(HasSubstr("[ConMsg] Demo playback of sample.dem stopped at tick")));
        std::vector<std::string> left;
        for (const auto& entry : std::filesystem::directory_iterator(game.Path()))
            left.push_back(entry.path().filename().string());
        std::sort(left.begin(), left.end());
        EXPECT_THAT(left, ElementsAre("sample.dem", "sample.vdm"));
    }
}

TEST_F(RecorderRunWithStandInEncoder, StoppingTheDemoEndsAHandStartedRecording)
{
    GameFolder game;
    std::ofstream(game / "sample.vdm") << "demoactions {\n\"1\" { factory \"PlayCommands\" starttick \"20\" "
                                          "commands \"recorder_start by_hand\" }\n\"2\" { factory \"PlayCommands\" "
                                          "starttick \"50\" commands \"stopdemo\" }\n}";
    const HostRun run =
        RunPlugin(KELVARIN_STANDIN_PLUGIN_PATH, game, {"--render"}, {"mat_setvideomode 640 480 1", "playdemo sample"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_THAT(Events(run),
                ElementsAre("PLUGIN_LOADING", "PLUGIN_LOADED", "DEMO_LAUNCH", "RECORDER_START", "RECORDER_STOP",
                            "DEMO_EXIT", "PLUGIN_UNLOADING", "PLUGIN_UNLOADED"));
    EXPECT_TRUE(
        ContainsInOrder(Lines(run.out),
                        {"[ConColorMsg 255,255,0,255] Started recording <by_hand.mp4>\\n", "[kelvarin] RECORDER_STOP",
                         "[kelvarin] DEMO_EXIT", "[ConMsg] Demo playback of sample.dem stopped at tick 50.\\n"}));
    EXPECT_GT(std::filesystem::file_size(game / "by_hand.mp4"), 0u);
}

}  // namespace
