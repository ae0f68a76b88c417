#pragma once
// The recorder inside a small engine of its own, in one process: the test host's console, file system
// (rooted at a fresh MOD folder), demo player with its demo routines, video modes, timing, sound and
// view settings, engine client and replay interfaces, the client's entities, and a GameUI whose
// menu-opened handler can be detoured and whose "gameui_hide" counts its runs. The recorder's
// demo-launch, demo-stop and menu-opened detours sit on those routines; the video capture is the fake
// of fake_capture.h.
//
// Standard output carries the event lines and, in the same stream and order, every console write in
// the host's format ("[ConWarning] Not recording!\n"), so one list shows what happened in order.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "GameUI/IGameUI.h"
#include "client/client_entity_list.h"
#include "engine/client_view/client_view.h"
#include "engine/console/console.h"
#include "engine/demo/demo_player.h"
#include "engine/filesystem/host_file_system.h"
#include "engine/host_timing.h"
#include "engine/interfaces/engine_client.h"
#include "engine/interfaces/engine_replay.h"
#include "engine/sound/sound_mixer.h"
#include "engine/video/video_modes.h"
#include "recorder/recorder.h"
#include "support/fake_capture.h"
#include "support/recorder_probe.h"
#include "temp_directory.h"

// GameUI's side of the menu: its handler counts how often the menu opened.
class CountingGameUI final : public IGameUI {
public:
    void OnMenuOpened() override;
    int opened = 0;
};

class RecorderWorld {
public:
    RecorderWorld();
    ~RecorderWorld();
    RecorderWorld(const RecorderWorld&) = delete;
    RecorderWorld& operator=(const RecorderWorld&) = delete;

    const std::filesystem::path& Mod() const { return m_mod.Path(); }
    // A demo file in the MOD folder holding only its header, with `ticks` playback ticks.
    void WriteDemo(const std::string& fileName, int ticks) const;

    // Console text, run now with everything it queues.
    void Run(std::string_view text);
    // Engine frames until no demo plays: each runs the command buffer, plays a tick, moves the
    // client's entities, and has the capture take a frame.
    void PlayDemoToEnd();
    // Opens the game menu the way the engine does: through GameUI's interface.
    void OpenMenu();

    // Everything written to standard output since the last call, one entry per line (console writes
    // keep their escaped "\n").
    std::vector<std::string> TakeOutput();
    int IntVar(const char* name);
    std::string StringVar(const char* name);

    kv::recorder::Recorder& recorder() { return *m_recorder; }
    FakeCapture& capture() { return TheFakeCapture(); }
    kv::host::DemoPlayer& demo() { return m_demo; }
    kv::host::Console& console() { return m_console; }
    kv::host::VideoModes& video() { return m_video; }
    CountingGameUI& gameUI() { return m_gameUI; }
    // How often "gameui_hide" ran.
    int GameUIHides() const { return m_gameUIHides; }

private:
    void CmdGameUIHide(const CCommand&) { ++m_gameUIHides; }

    TempDirectory m_mod;
    kv::host::Console m_console;
    kv::host::HostFileSystem m_fileSystem;
    kv::host::DemoPlayer m_demo;
    kv::host::VideoModes m_video;
    kv::host::HostTiming m_timing;
    kv::host::SoundMixer m_sound;
    kv::host::ClientView m_view;
    kv::host::EngineClient m_engineClient;
    kv::host::EngineReplay m_engineReplay;
    int m_gameUIHides = 0;
    CConCommandMemberAccessor<RecorderWorld> m_gameUIHideCommand;
    kv::host::ClientEntityList m_entities;
    CountingGameUI m_gameUI;
    std::unique_ptr<kv::recorder::Recorder> m_recorder;
    std::string m_transcript;  // all standard output of the test, shown when it fails
};
