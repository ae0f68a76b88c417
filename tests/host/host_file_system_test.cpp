/*
 * Exercises the host file system and its demo-header reader against a fresh temporary folder,
 * which is set as the root. Each test writes real files into that folder. It then checks open,
 * write, existence, removal and full-path lookups through the "MOD", "GAME" and null search-path
 * ids, all of which reach the root here, while an id the host does not know reaches nothing. The
 * last test hands the same file system to EngineReplay and checks that only a complete, correctly
 * stamped demo header yields its tick count.
 */
#include "engine/filesystem/host_file_system.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "demo_file.h"
#include "engine/interfaces/engine_replay.h"
#include "temp_directory.h"

namespace {

class HostFileSystemTest : public testing::Test {
protected:
    // The "sub" folder exists before any test runs, so the lookups and the write into "sub" find
    // it.
    void SetUp() override
    {
        std::filesystem::create_directories(mod.Path() / "sub");
        fs.SetRoot(mod.Path());
    }

    std::string FullPath(const char* name, const char* pathID)
    {
        // dest starts with text so that a failed lookup is seen to empty it, rather than leave it
        // as it was.
        char dest[260] = "junk";
        const char* result = fs.RelativePathToFullPath(name, pathID, dest, sizeof(dest), FILTER_NONE, nullptr);
        // A null result must come with an empty dest, and a non-null result must be the same text
        // as dest.
        EXPECT_EQ(result ? std::string(result) : std::string(), std::string(dest));
        return dest;
    }

    TempDirectory mod;
    kv::host::HostFileSystem fs;
};

TEST_F(HostFileSystemTest, WritesReadsAndRemovesInTheModSearchPathWithEitherSlash)
{
    IBaseFileSystem& base = fs;
    // The file is opened with a backslash and then found below with forward slashes, so both
    // separators resolve to the same file.
    FileHandle_t file = base.Open("sub\\__override.vdm", "w", "MOD");
    ASSERT_NE(file, nullptr);
    const std::string text = "demoactions {\n}";
    EXPECT_EQ(base.Write(text.data(), static_cast<int>(text.size()), file), static_cast<int>(text.size()));
    base.Close(file);

    EXPECT_TRUE(base.FileExists("sub/__override.vdm", "MOD"));
    EXPECT_TRUE(base.FileExists("sub\\__override.vdm", "GAME"));
    EXPECT_TRUE(base.FileExists("sub/__override.vdm", nullptr));
    {
        // Closed before the removal: Windows does not delete a file that is still open.
        std::ifstream written(mod.Path() / "sub" / "__override.vdm");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}), text);
    }

    // RemoveFile is called on the concrete class, not through IBaseFileSystem.
    fs.RemoveFile("sub/__override.vdm", "MOD");
    EXPECT_FALSE(base.FileExists("sub/__override.vdm", "MOD"));
}

TEST_F(HostFileSystemTest, UnknownPathIdHasNoSearchPath)
{
    std::ofstream(mod.Path() / "a.txt") << "x";
    // The file sits at the root, yet an id with no search path finds it neither by existence, by
    // open nor by full path.
    EXPECT_FALSE(fs.FileExists("a.txt", "EXECUTABLE_PATH"));
    EXPECT_EQ(fs.Open("a.txt", "rb", "EXECUTABLE_PATH"), nullptr);
    EXPECT_EQ(FullPath("a.txt", "EXECUTABLE_PATH"), "");
}

TEST_F(HostFileSystemTest, FullPathsOnlyForWhatExists)
{
    const std::string root = mod.Path().lexically_normal().string();
    const std::string sub = (mod.Path().lexically_normal() / "sub").string();  // the system's own separator
    EXPECT_EQ(FullPath("", nullptr), root);
    EXPECT_EQ(FullPath("sub", nullptr), sub);
    EXPECT_EQ(FullPath("sub\\", "MOD"), sub);
    EXPECT_EQ(FullPath("missing", nullptr), "");

    // A buffer of 8 bytes holds 7 characters and a terminator, so the full path of "sub" is cut to
    // its first 7 characters, which it shares with the root, and the call still returns the
    // buffer.
    char small[8];
    EXPECT_EQ(fs.RelativePathToFullPath("sub", nullptr, small, sizeof(small), FILTER_NONE, nullptr), small);
    EXPECT_EQ(std::string(small), root.substr(0, 7));
}

TEST_F(HostFileSystemTest, ReadsDemoHeadersWithTheirTickCount)
{
    WriteDemoFile(mod.Path() / "demo.dem", 4321);
    WriteDemoFile(mod.Path() / "foreign.dem", {.lastTick = 99, .stamp = "NOTDEMO"});
    // This file holds only the stamp, with nothing after it, so it is too short for a header.
    std::ofstream(mod.Path() / "short.dem") << "HL2DEMO";

    kv::host::EngineReplay replay(fs);
    IEngineReplay& engineReplay = replay;
    demoheader_t header{};
    EXPECT_TRUE(engineReplay.ReadDemoHeader("demo.dem", header));
    EXPECT_EQ(header.playback_ticks, 4321);

    for (const char* unreadable : {"foreign.dem", "short.dem", "missing.dem"}) {
        demoheader_t untouched{};
        // The sentinel -5 shows that a failed read leaves the caller's header as it was.
        untouched.playback_ticks = -5;
        EXPECT_FALSE(engineReplay.ReadDemoHeader(unreadable, untouched)) << unreadable;
        EXPECT_EQ(untouched.playback_ticks, -5) << unreadable;
    }
}

}  // namespace
