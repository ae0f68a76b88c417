// Recording start and stop.
#include "Color.h"
#include "capture/frame_timing.h"
#include "capture/output_check.h"
#include "cdll_int.h"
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

}  // namespace

bool Recorder::FindOutputDirectory(std::string& directory)
{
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
    return true;
}

bool Recorder::RecordingCouldStart(const std::string& file)
{
    std::string directory;
    if (!FindOutputDirectory(directory)) return false;
    const bool couldStart = FrameRateCanRecord(fpsVar.GetInt()) &&
        kv::capture::VulkanCapture::CheckEncoderName(codecVar.GetString()) &&
        CapDataMayBeWritten(capDataVar, directory, file) &&
        kv::capture::CanCreateOutput(CapturePath(directory, file).c_str());
    if (!couldStart) ConWarning("Failed to start recording!\n");
    return couldStart;
}

void Recorder::Start(const char* name)
{
    if (recording) Stop();

    const bool directoryFound = FindOutputDirectory(outDir);
    fileName = EnsureExtension(name, ".mp4");
    if (!directoryFound) return;

    if (!FrameRateCanRecord(fpsVar.GetInt())) return;
    fps = RecordingFrameRate(fpsVar.GetInt());
    g_EngineClient->GetScreenSize(width, height);
    if (escStopVar.GetInt() != 0) g_EngineClient->ClientCmd_Unrestricted("gameui_hide");

    const char* codec = codecVar.GetString();
    const int quality = qpVar.GetInt();
    const std::string capturePath = CapturePath(outDir, fileName);
    // The capture-data file is written only at stop; a file it may not replace refuses the recording now.
    if (!CapDataMayBeWritten(capDataVar, outDir, fileName) ||
        !capture.Start(capturePath.c_str(), fps, codec, quality)) {
        ConWarning("Failed to start recording!\n");
        return;
    }
    audio.Start(fps, volumeVar.GetFloat(), &capture);
    if (capDataVar.GetInt() != 0) {
        // Prepared before the sampler goes in: until then the capture calls no callback at all.
        capSamples.clear();
        capSamples.reserve(kReservedSamples);
        capture.SetFrameCallback([this](std::int64_t, std::int64_t) { TakeCapSample(); });
    }

    // Steady frames, no frame cap, no sleeping in the background, sound mixed once per frame on the
    // main thread: the engine runs one frame per video frame. Nothing remembers the old values.
    SetEngineVariable("fps_max", 0);
    SetEngineVariable("mat_queue_mode", 2);
    SetEngineVariable("host_framerate", fps);
    SetEngineVariable("engine_no_focus_sleep", 0);
    SetEngineVariable("snd_mix_async", 0);
    SetEngineVariable("snd_noextraupdate", 1);
    if (hideHudVar.GetInt() != 0) SetEngineVariable("cl_drawhud", 0);

    recording = true;
    startTime = kv::capture::MonotonicNanoseconds();
    ConColorMsg(kStatusColor, "Started recording <%s>\n", fileName.c_str());
    PrintEvent("RECORDER_START");
}

void Recorder::Stop()
{
    recording = false;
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
    } else if (capDataLost) {
        ConWarning("Recording <%s> failed: its capture data was not saved (the video is in %s)\n", fileName.c_str(),
                   savedPath.c_str());
    } else {
        const float seconds = static_cast<float>(kv::capture::MonotonicNanoseconds() - startTime) / 1000000000.0f;
        ConColorMsg(kStatusColor, "Finished recording <%s> in %1.2fs (%i frames, %ix%i @ %i fps)\n", fileName.c_str(),
                    static_cast<double>(seconds), frames, width, height, fps);
        ConColorMsg(kStatusColor, "Saved to: %s\n", savedPath.c_str());
    }
    // A program that follows the events must not take a failed recording for a saved one: the failure
    // has its own word in place of RECORDER_STOP, which keeps meaning "saved".
    PrintEvent(failed || capDataLost ? "RECORDER_FAILED" : "RECORDER_STOP");
}

void Recorder::TakeCapSample()
{
    capSamples.push_back(TakeSample());
}

}  // namespace kv::recorder
