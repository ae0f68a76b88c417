#pragma once
// The tests' one way into the Recorder's private record (the class names it its friend): what a
// command leaves behind that no console line shows, a recording that runs without a demo, and the
// recorder's detours put on the small engine's own routines instead of the game's.
#include <string>
#include <vector>

#include "recorder/recorder.h"

namespace kv::recorder {

class RecorderProbe {
public:
    static bool Recording(const Recorder& recorder) { return recorder.recording; }
    // Stands for a recording in progress, for the commands that refuse to run during one.
    static void SetRecording(Recorder& recorder, bool recording) { recorder.recording = recording; }
    static const std::string& FileName(const Recorder& recorder) { return recorder.fileName; }
    static const std::string& OutDir(const Recorder& recorder) { return recorder.outDir; }
    static int Width(const Recorder& recorder) { return recorder.width; }
    static int Height(const Recorder& recorder) { return recorder.height; }
    static const AudioCapture& Audio(const Recorder& recorder) { return recorder.audio; }
    static const kv::capture::VulkanCapture& Capture(const Recorder& recorder) { return recorder.capture; }
    static const std::vector<CapSample>& CapSamples(const Recorder& recorder) { return recorder.capSamples; }
    static bool InstallDetours(Recorder& recorder, void* demoLaunch, void* demoStop)
    {
        return recorder.InstallDetours(demoLaunch, demoStop);
    }
};

}  // namespace kv::recorder

using kv::recorder::RecorderProbe;
