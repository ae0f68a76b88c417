// Recording start and stop.
#include "Color.h"
#include "capture/frame_timing.h"
#include "capture/output_check.h"
#include "capture/output_file.h"
#include "cdll_int.h"
#include "plugin/entry_guard.h"
#include "plugin/interfaces.h"
#include "plugin/log.h"
#include "recorder/frame_rate_setting.h"
#include "recorder/output_names.h"
#include "recorder/recorder.h"
#include "tier0/dbg.h"
#include "tier2/tier2.h"

namespace kv::recorder {

using plugin::g_EngineClient;
using plugin::PrintEvent;

namespace {

const Color kStatusColor(255, 255, 0, 255);
constexpr std::size_t kFullPathSize = 260;
constexpr std::size_t kReservedSamples = 1024;

// The engine's variable is looked up afresh at every use; nothing is cached across recordings.
void SetEngineVariable(const char* name, int value)
{
    ConVarRef(name).SetValue(value);
}

// With capture data on, the file that Stop writes it to must be one a recording may replace.
bool CapDataMayBeWritten(const ConVar& capDataVar, std::string_view directory, std::string_view file)
{
    return capDataVar.GetInt() == 0 || MayReplaceCapData(CapDataPath(SavedPath(directory, file)));
}

// Windows' file calls take no longer path than kLongestFullPath, and the recording's temporary name is
// longer than its own; a path that does not fit is refused before anything is written.
bool OutputPathFits(const std::string& capturePath)
{
    if (kv::capture::Utf16Length(capturePath) <= kv::capture::kLongestOutputPath) return true;
    ConWarning("Recording path \"%s\" is too long: it may have at most %d characters!\n", capturePath.c_str(),
               static_cast<int>(kv::capture::kLongestOutputPath));
    return false;
}

}  // namespace

bool Recorder::FindOutputDirectory(std::string& directory)
{
    const std::string_view typed = outDirVar.GetString();
    // Checked before the file system sees it: paths are UTF-8 text here, as in FFmpeg.
    if (!kv::capture::IsUtf8(typed)) {
        ConWarning("Recording output directory \"%s\" is not UTF-8 text!\n", outDirVar.GetString());
        directory.clear();
        return false;
    }
    char fullPath[kFullPathSize] = "";
    g_FileSystem->RelativePathToFullPath(outDirVar.GetString(), nullptr, fullPath, sizeof(fullPath), FILTER_NONE,
                                         nullptr);
    directory = fullPath;
    // An output directory the file system cannot find converts to nothing; the recording would then
    // go to the root of the drive.
    if (directory.empty()) {
        ConWarning("Recording output directory \"%s\" not found!\n", outDirVar.GetString());
        return false;
    }
    // A path that fills the buffer may have been cut short, and would name another folder, one that may
    // exist; no file name fits after it anyway.
    if (typed.size() >= kFullPathSize - 1 || directory.size() >= kFullPathSize - 1) {
        ConWarning("Recording output directory \"%s\" is too long!\n", outDirVar.GetString());
        directory.clear();
        return false;
    }
    return true;
}

bool Recorder::RecordingCouldStart(const std::string& file)
{
    std::string directory;
    if (!FindOutputDirectory(directory)) return false;
    const std::string capturePath = CapturePath(directory, file);
    if (!OutputPathFits(capturePath)) return false;
    const bool couldStart = FrameRateCanRecord(fpsVar.GetInt()) &&
        kv::capture::VulkanCapture::CheckEncoderName(codecVar.GetString()) &&
        CapDataMayBeWritten(capDataVar, directory, file) && kv::capture::CanCreateOutput(capturePath.c_str());
    if (!couldStart) ConWarning("Failed to start recording!\n");
    return couldStart;
}

void Recorder::Start(const char* name)
{
    if (recording) Stop();

    const bool directoryFound = FindOutputDirectory(outDir);
    fileName = EnsureExtension(name, ".mp4");
    if (!directoryFound || !OutputPathFits(CapturePath(outDir, fileName))) return;

    if (!FrameRateCanRecord(fpsVar.GetInt())) return;
    fps = RecordingFrameRate(fpsVar.GetInt());
    g_EngineClient->GetScreenSize(width, height);
    if (escStopVar.GetInt() != 0) g_EngineClient->ClientCmd_Unrestricted("gameui_hide");

    const char* codec = codecVar.GetString();
    const int quality = qpVar.GetInt();
    const std::string capturePath = CapturePath(outDir, fileName);
    // The capture-data file is written only at stop; a file it may not replace refuses the recording now.
    if (!CapDataMayBeWritten(capDataVar, outDir, fileName)) {
        ConWarning("Failed to start recording!\n");
        return;
    }
    // Prepared before the capture starts, the one step here that needs memory: once the capture runs,
    // nothing may stop Start before the recording is known to run.
    const bool withCapData = capDataVar.GetInt() != 0;
    if (withCapData) {
        capSamples.clear();
        capSamples.reserve(kReservedSamples);
    }
    if (!capture.Start(capturePath.c_str(), fps, codec, quality)) {
        ConWarning("Failed to start recording!\n");
        return;
    }
    // Until the sampler goes in the capture calls no callback at all.
    if (withCapData) capture.SetFrameCallback([this](std::int64_t, std::int64_t) { TakeCapSample(); });

    // Steady frames, no frame cap, no sleeping in the background, sound mixed once per frame on the
    // main thread: the engine runs one frame per video frame. Nothing remembers the old values.
    SetEngineVariable("fps_max", 0);
    SetEngineVariable("mat_queue_mode", 2);
    SetEngineVariable("host_framerate", fps);
    SetEngineVariable("engine_no_focus_sleep", 0);
    SetEngineVariable("snd_mix_async", 0);
    SetEngineVariable("snd_noextraupdate", 1);
    if (hideHudVar.GetInt() != 0) SetEngineVariable("cl_drawhud", 0);
    // Once the engine is told to mix on this thread: a mix in flight on its mixing thread may still
    // meet the start, which the sound capture publishes safely to it (audio_capture.h).
    audio.Start(fps, volumeVar.GetFloat(), &capture);

    recording = true;
    startTime = kv::capture::MonotonicNanoseconds();
    ConColorMsg(kStatusColor, "Started recording <%s>\n", fileName.c_str());
    PrintEvent("RECORDER_START");
}

void Recorder::Stop()
{
    recording = false;
    // Stop is reached from the engine's demo stop and GameUI's menu as well as from the console: nothing
    // thrown while the recording is finished may go on, and however it ends, a program that follows the
    // events learns it. A failed recording has its own word in place of RECORDER_STOP, which keeps
    // meaning "saved".
    bool saved = false;
    kv::plugin::RunGuarded("recorder_stop", [&] { saved = FinishRecording(); });
    PrintEvent(saved ? "RECORDER_STOP" : "RECORDER_FAILED");
}

bool Recorder::FinishRecording()
{
    audio.Stop();
    // Stopping resets the count.
    const std::int32_t frames = capture.GetFrameCount();
    capture.Stop();
    // Only once the capture has stopped and the sampler is gone may capSamples be read.
    capture.SetFrameCallback(kv::capture::FrameCallback{});

    const std::string savedPath = SavedPath(outDir, fileName);
    // A file that could not be written completely is no recording: its capture data goes with it.
    const bool failed = capture.LastRecordingFailed();
    // Capture data asked for and not written whole fails the recording as well, although its video was
    // saved.
    const bool capDataLost = !capSamples.empty() && !failed && !WriteCapData(CapDataPath(savedPath), capSamples);
    std::vector<CapSample>().swap(capSamples);

    SetEngineVariable("host_framerate", 0);
    if (hideHudVar.GetInt() != 0) SetEngineVariable("cl_drawhud", 1);

    if (failed) {
        ConWarning("Recording <%s> failed: %s was not saved\n", fileName.c_str(), savedPath.c_str());
        return false;
    }
    if (capDataLost) {
        ConWarning("Recording <%s> failed: its capture data was not saved (the video is in %s)\n", fileName.c_str(),
                   savedPath.c_str());
        return false;
    }
    const float seconds = static_cast<float>(kv::capture::MonotonicNanoseconds() - startTime) / 1000000000.0f;
    ConColorMsg(kStatusColor, "Finished recording <%s> in %1.2fs (%i frames, %ix%i @ %i fps)\n", fileName.c_str(),
                static_cast<double>(seconds), frames, width, height, fps);
    ConColorMsg(kStatusColor, "Saved to: %s\n", savedPath.c_str());
    return true;
}

void Recorder::TakeCapSample()
{
    capSamples.push_back(TakeSample());
}

}  // namespace kv::recorder
