#include "support/fake_capture.h"

#include <filesystem>
#include <system_error>
#include <utility>

namespace {

// What the C++ library throws for a file name it cannot convert to the system's encoding.
[[noreturn]] void ThrowUnconvertibleName()
{
    throw std::filesystem::filesystem_error("Cannot convert character sequence",
                                            std::make_error_code(std::errc::illegal_byte_sequence));
}

}  // namespace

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

// The recorder's references to these members end up here (-Wl,--wrap=<mangled name>). A parameter of
// std::int64_t is mangled `l` (long) on Linux and `x` (long long) on Windows.
#ifdef _WIN32
#define KV_WRAP_SET_FRAME_CALLBACK __wrap__ZN2kv7capture13VulkanCapture16SetFrameCallbackESt8functionIFvxxEE
#else
#define KV_WRAP_SET_FRAME_CALLBACK __wrap__ZN2kv7capture13VulkanCapture16SetFrameCallbackESt8functionIFvllEE
#endif
extern "C" {

bool __wrap__ZN2kv7capture13VulkanCapture5StartEPKciS3_i(kv::capture::VulkanCapture*, const char* path, int fps,
                                                         const char* codec, int quality)
{
    FakeCapture& fake = TheFakeCapture();
    fake.calls.push_back("Start");
    if (fake.startThrows) ThrowUnconvertibleName();
    fake.path = path;
    fake.fps = fps;
    fake.codec = codec;
    fake.quality = quality;
    fake.recording = fake.startSucceeds;
    return fake.startSucceeds;
}

void __wrap__ZN2kv7capture13VulkanCapture4StopEv(kv::capture::VulkanCapture*)
{
    FakeCapture& fake = TheFakeCapture();
    fake.calls.push_back("Stop");
    if (fake.stopThrows) ThrowUnconvertibleName();
    fake.recording = false;
    fake.frames = 0;
}

bool __wrap__ZN2kv7capture13VulkanCapture19LastRecordingFailedEv(kv::capture::VulkanCapture*)
{
    return TheFakeCapture().fileFails;
}

std::int32_t __wrap__ZNK2kv7capture13VulkanCapture13GetFrameCountEv(const kv::capture::VulkanCapture*)
{
    FakeCapture& fake = TheFakeCapture();
    fake.calls.push_back("GetFrameCount");
    return fake.frames;
}

void KV_WRAP_SET_FRAME_CALLBACK(kv::capture::VulkanCapture*, kv::capture::FrameCallback callback)
{
    FakeCapture& fake = TheFakeCapture();
    fake.calls.push_back(callback ? "SetFrameCallback set" : "SetFrameCallback empty");
    fake.callback = std::move(callback);
}

}  // extern "C"
