#include "support/fake_capture.h"

#include <utility>

FakeCapture& TheFakeCapture()
{
    static FakeCapture fake;
    return fake;
}

void FakeCapture::CaptureFrame()
{
    if (!recording) return;
    const int index = frames++;
    if (callback) callback(index, static_cast<std::int64_t>(index) * 1500);
}

// The recorder's references to these members end up here (-Wl,--wrap=<mangled name>).
extern "C" {

bool __wrap__ZN13VulkanCapture5StartEPKciS1_i(VulkanCapture*, const char* path, int fps, const char* codec, int quality)
{
    FakeCapture& fake = TheFakeCapture();
    fake.calls.push_back("Start");
    fake.path = path;
    fake.fps = fps;
    fake.codec = codec;
    fake.quality = quality;
    fake.recording = fake.startSucceeds;
    return fake.startSucceeds;
}

void __wrap__ZN13VulkanCapture4StopEv(VulkanCapture*)
{
    FakeCapture& fake = TheFakeCapture();
    fake.calls.push_back("Stop");
    fake.recording = false;
    fake.frames = 0;
}

std::int32_t __wrap__ZNK13VulkanCapture13GetFrameCountEv(const VulkanCapture*)
{
    FakeCapture& fake = TheFakeCapture();
    fake.calls.push_back("GetFrameCount");
    return fake.frames;
}

void __wrap__ZN13VulkanCapture16SetFrameCallbackESt8functionIFvllEE(VulkanCapture*, FrameCallback callback)
{
    FakeCapture& fake = TheFakeCapture();
    fake.calls.push_back(callback ? "SetFrameCallback set" : "SetFrameCallback empty");
    fake.callback = std::move(callback);
}

}  // extern "C"
