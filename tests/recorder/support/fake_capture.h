#pragma once
// The video capture as the recorder tests see it: the recorder's calls of kv::capture::VulkanCapture::Start,
// Stop, GetFrameCount, SetFrameCallback and LastRecordingFailed are rerouted here at link time
// (fake_capture.cpp), so a recording starts without a GPU encoder and the tests decide what the capture
// answers.
#include <string>
#include <vector>

#include "capture/vulkan_capture.h"

struct FakeCapture {
    bool startSucceeds = true;
    bool recording = false;
    int frames = 0;
    bool fileFails = false;  // what LastRecordingFailed answers: the file could not be written
    // Start or Stop throw, as the library's file-system calls may beneath them.
    bool startThrows = false;
    bool stopThrows = false;
    kv::capture::FrameCallback callback;
    // The arguments of the last Start.
    std::string path;
    int fps = 0;
    std::string codec;
    int quality = 0;
    // Every call, in order: "Start", "Stop", "GetFrameCount", "SetFrameCallback set|empty".
    std::vector<std::string> calls;

    // A frame as the presenting thread would capture it: counted, and handed to the callback.
    void CaptureFrame();
};

// The one fake, reset by each test fixture.
FakeCapture& TheFakeCapture();
