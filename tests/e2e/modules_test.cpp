// The game fixes in the host: the real plugin, the host's client routines, its demo player and video
// modes, judged by the console.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <regex>
#include <string>
#include <vector>

#include "demo_file.h"
#include "host_process.h"
#include "temp_directory.h"

namespace {

using testing::Contains;
using testing::HasSubstr;
using testing::Not;

// The expectations below count one requested effect per eight ticks: the 40 skipped ticks give 5
// effects, and the remaining 24 ticks give 3.
constexpr int kDemoTicks = 64;
constexpr int kSkipTo = 40;

// A game folder with one demo to play.
class GameFolder {
public:
    // Each GameFolder is its own temporary folder holding skiptest.dem of kDemoTicks ticks, which
    // "playdemo skiptest" loads.
    GameFolder() { WriteDemoFile(m_folder.Path() / "skiptest.dem", kDemoTicks); }
    std::string Path() const { return m_folder.Path().string(); }

private:
    TempDirectory m_folder;
};

// The host gets the plugin, the game folder, the launch options after --cmdline, and, after --,
// the console lines to run in order.
HostRun RunPlugin(const std::string& game, const std::string& launchOptions, std::vector<std::string> lines)
{
    std::vector<std::string> args{"--plugin", KELVARIN_PLUGIN_PATH, "--game", game, "--cmdline", launchOptions, "--"};
    args.insert(args.end(), lines.begin(), lines.end());
    return RunHost(args);
}

// The client's report of one demo frame: the last tick it played, and of the effects it asked for,
// how many were created.
struct EffectFrame {
    int tick;
    int created;
    int requested;
};

std::vector<EffectFrame> EffectFrames(const std::vector<std::string>& console)
{
    // The console capture shows a literal backslash-n at the end of each line, so the pattern ends
    // in \\n. regex_match requires the whole line to fit the pattern.
    static const std::regex report(R"(\[ConMsg\] Client: tick (\d+): (\d+) of (\d+) particle effects created\\n)");
    std::vector<EffectFrame> frames;
    std::smatch match;
    for (const std::string& line : console)
        if (std::regex_match(line, match, report))
            frames.push_back({std::stoi(match[1]), std::stoi(match[2]), std::stoi(match[3])});
    return frames;
}

// Ticks 1 to kSkipTo pass in the skip's one frame; every later effect tick in a frame of its own.
TEST(DemoParticleFixInHost, RefusesEffectsOnlyInTheSkipFrame)
{
    const GameFolder game;
    for (const bool fixOn : {true, false}) {
        SCOPED_TRACE(fixOn ? "demo_particlefix 1" : "demo_particlefix 0");
        const HostRun run =
            RunPlugin(game.Path(), "",
                      {fixOn ? "demo_particlefix 1" : "demo_particlefix 0", "playdemo skiptest", "demo_gototick 40"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_THAT(run.console, Contains("[ConColorMsg 0,153,0,255] + DemoParticleFix\\n"));

        const std::vector<EffectFrame> frames = EffectFrames(run.console);
        ASSERT_FALSE(frames.empty());
        // The first report is the skip frame, which covers ticks 1 to 40 at once. With the fix on
        // it creates none of its 5 requested effects; with the fix off it creates all 5.
        const EffectFrame& skip = frames.front();
        EXPECT_EQ(skip.tick, kSkipTo);
        EXPECT_EQ(skip.requested, kSkipTo / 8);
        EXPECT_EQ(skip.created, fixOn ? 0 : skip.requested);
        int laterEffects = 0;
        // Either way, every later frame creates all it asks for, and together they ask for (64 -
        // 40) / 8 = 3. So no effect from the skipped ticks is replayed afterwards.
        for (auto frame = frames.begin() + 1; frame != frames.end(); ++frame) {
            EXPECT_EQ(frame->created, frame->requested) << "tick " << frame->tick;
            laterEffects += frame->requested;
        }
        EXPECT_EQ(laterEffects, (kDemoTicks - kSkipTo) / 8);
    }
}

TEST(NoSteamInHost, ReplacesTheRunOnceInitialiserOnlyWithTheLaunchOption)
{
    const GameFolder game;
    const std::string started = "[ConMsg] Client: Steam services started\\n";

    // Both runs must report NoSteam as loaded; only the -nosteam run leaves out the Steam startup
    // message.
    const HostRun plain = RunPlugin(game.Path(), "-novid", {});
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    EXPECT_THAT(plain.console, Contains("[ConColorMsg 0,153,0,255] + NoSteam\\n"));
    EXPECT_THAT(plain.console, Contains(started));

    const HostRun noSteam = RunPlugin(game.Path(), "-novid -nosteam", {});
    ASSERT_EQ(noSteam.exitCode, 0) << noSteam.err;
    EXPECT_THAT(noSteam.console, Contains("[ConColorMsg 0,153,0,255] + NoSteam\\n"));
    EXPECT_THAT(noSteam.console, Not(Contains(started)));
}

TEST(ResolutionInHost, AddsTheExactSizeOnceAndSwitchesToItWindowed)
{
    const GameFolder game;
    // mat_setvideomode asks for 1000x700 before the fix has added that size, so the engine snaps
    // to 1024x768. The second resolution_set must not add the size again, so the mode count stays
    // at 9.
    const HostRun run = RunPlugin(game.Path(), "",
                                  {
                                      "mat_setvideomode 1000 700 0",
                                      "resolution_set 1000 700",
                                      "vid_describemodes",
                                      "resolution_set 1000 700",
                                      "vid_describemodes",
                                  });
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_THAT(run.console, Contains("[ConColorMsg 0,153,0,255] + Resolution\\n"));
    // The engine snaps to its listed modes: before the fix the nearest one, then the exact size.
    EXPECT_TRUE(ContainsInOrder(run.console,
                                {
                                    "[ConMsg] Video mode 1024x768 fullscreen\\n",
                                    "[ConMsg] Video mode 1000x700 windowed\\n",
                                    "[ConMsg] 9 video modes\\n",
                                    "[ConMsg]   800x600, 32 bpp, 60 Hz\\n",
                                    "[ConMsg]   1000x700, 32 bpp, 60 Hz\\n",
                                    "[ConMsg]   1024x768, 32 bpp, 60 Hz\\n",
                                    "[ConMsg] Video mode 1000x700 windowed\\n",
                                    "[ConMsg] 9 video modes\\n",
                                }));
}

TEST(ResolutionInHost, RefusesASizeThatIsNoNumber)
{
    const GameFolder game;
    // Neither line gives two whole numbers: "1000 x" has a non-numeric height, and "1000x700" is a
    // single argument. The expected order pairs the range warning with the first line and the
    // usage text with the second.
    const HostRun run = RunPlugin(game.Path(), "", {"resolution_set 1000 x", "resolution_set 1000x700"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(
        ContainsInOrder(run.console,
                        {"[ConWarning] resolution_set: width and height must be whole numbers from 1 to 32767\\n",
                         "[ConMsg] Usage:  resolution_set <width> <height>\\n"}));
    // Neither line may trigger any video mode switch.
    EXPECT_THAT(run.console, Not(Contains(HasSubstr("Video mode"))));
}

}  // namespace
