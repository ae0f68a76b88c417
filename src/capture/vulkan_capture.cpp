#include "capture/vulkan_capture.h"

#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/buffer.h>
}

#include "capture/driver_detours.h"
#include "capture/ffmpeg_log.h"
#include "capture/frame_timing.h"
#include "capture/swapchain_format.h"
#include "capture/upload_slots.h"
#include "plugin/entry_guard.h"

namespace kv::capture {

VulkanCapture::VulkanCapture()
{
    Nv12CaptureLink link;
    link.queueFamily = &converterTarget.queueFamily;
    link.memoryProperties = &converterTarget.memory;
    watch.LinkConverter(link);
    nv12.SetLink(link);
}

// Only the object's own memory goes: Vulkan objects, FFmpeg objects and hooks are Shutdown's work.
VulkanCapture::~VulkanCapture() = default;

bool VulkanCapture::Init()
{
    CaptureStatus status = CreateProbeDevice();
    if (status) status = GpuCanCapture(physicalDevice);
    if (status) status = InstallDriverDetours(probeDevice.get(), watch, *this);
    // Only once the capture's own detours are in place: a second capture whose Init fails before this
    // leaves the device detours' owner alone.
    if (status) devices.InstallDetours(probeInstance.get(), probeDevice.get());
    DestroyProbeDevice();
    return status.Report();
}

void VulkanCapture::Shutdown()
{
    Stop();
    watch.DisableDetours();
    devices.DisableDetours();
    // The game goes on presenting from its own threads. Once none of them is inside a detour member,
    // none can come back into this object.
    watch.WaitForDetourCallsToLeave();
    devices.WaitForDetourCallsToLeave();
    devices.Forget();

    std::lock_guard lock(captureMutex);
    // No vkDeviceWaitIdle: the game's threads use its queues meanwhile. The semaphores need none: every
    // conversion that signals one has finished (Stop waited for the last), and every present that waits
    // on one has returned.
    watch.DestroySemaphores();
    watch.Forget();
    watch.UseDevice(VK_NULL_HANDLE);
    video.ReleaseDevice();
    // FFmpeg may outlive the library (the game may hold it too): its log must not call into us after.
    RemoveFfmpegLog();
}

void VulkanCapture::ReleaseGameDeviceObjects()
{
    EndPendingFrameAt(MonotonicNanoseconds());  // no later frame may start before it ends
    handOver.Drain();  // waits for every conversion, the last work of ours on the device
    nv12.Destroy();
    watch.DestroySemaphores();
}

bool VulkanCapture::Start(const char* path, int fps, const char* encoderName, int quality)
{
    std::lock_guard lock(captureMutex);
    // Refused without a word: a recording runs, there is no name, or no swapchain was seen yet.
    if (recording.load() || path == nullptr || *path == '\0' || !watch.Ready()) return false;
    bool started = false;
    kv::plugin::RunGuarded("the capture's start",
                           [&] { started = StartLocked(path, fps, encoderName, quality).Report(); });
    if (started) return true;
    // What the failed start opened goes again.
    CloseEncoder().Report();
    return false;
}

CaptureStatus VulkanCapture::StartLocked(const char* path, int requestedFps, const char* requestedEncoder,
                                         int requestedQuality)
{
    outputPath = EnsureExtension(path, ".mp4");
    fps = ClampFps(requestedFps);
    quality = requestedQuality;
    encoderName = requestedEncoder ? requestedEncoder : "";
    audioSampleRate = SoundEncoder::kSampleRate;

    CaptureStatus status = CheckSwapchainFormat();
    if (status) status = TargetGameDevice(watch.PresentQueue(), /*announce=*/true);
    if (status) status = watch.EnsureSemaphores();
    if (status) status = OpenEncoder(EncoderExtent(watch.Width()), EncoderExtent(watch.Height()));
    if (status) status = handOver.Start();
    if (!status) return status;
    framesToSkip = 1;
    recording.exchange(true);
    return {};
}

void VulkanCapture::Stop()
{
    std::lock_guard lock(captureMutex);
    StopLocked().Report();
}

CaptureStatus VulkanCapture::StopLocked()
{
    // A recording that a capture failure already ended has left nothing open.
    if (!recording.load() && !video.IsOpen() && !mp4.IsOpen() && !nv12.Built()) return {};
    recording.exchange(false);
    PumpAudio();  // the sound of the last presents, after the frames before it
    handOver.WaitUntilIdle();  // the sound encoder is this thread's until the next job
    // The last frame goes to the encoder first, so that FFmpeg can be made to let go of its uploads
    // before the encoder and its frame pool are released.
    const std::optional<std::int64_t> soundEnd = FitLastFrameToSound();
    handOver.SubmitPending();
    handOver.Finish();  // every frame handed on is in the encoder; the encoder is this thread's again
    if (soundEnd) video.EndAtLeast(*soundEnd);
    if (video.IsOpen()) ReleaseUploadSlots(video.FramesContext());
    CaptureStatus closed = CloseEncoder();
    nv12.Destroy();
    return closed;
}

CaptureStatus VulkanCapture::CheckSwapchainFormat() const
{
    if (CaptureFormatTraits(watch.Format())) return {};
    return CaptureStatus::Failed("[Recorder] ERROR: cannot capture swapchain format %d: the game must present in "
                                 "R8G8B8A8 or B8G8R8A8, UNORM or SRGB\n",
                                 static_cast<int>(watch.Format()));
}

CaptureStatus VulkanCapture::TargetGameDevice(VkQueue presentQueue, bool announce)
{
    const ProbedGpu probed{gpuName, graphicsQueueFamily, queueFamilies, memoryProperties};
    ConverterTarget target;
    CaptureStatus status = ChooseConverterTarget(devices, watch.Device(), presentQueue, probed, &target);
    if (status) status = CheckMemoryTypes(watch.Device(), target);
    if (!status) return status;
    if (const std::optional<std::string> note = AssumptionNote(target); note && announce) ConMsg("%s", note->c_str());
    converterTarget = std::move(target);
    return {};
}

void VulkanCapture::PushAudio(const std::int16_t* interleavedStereo, int frames)
{
    sound.Push(interleavedStereo, frames);
}

bool VulkanCapture::LastRecordingFailed()
{
    std::lock_guard lock(captureMutex);
    return mp4.Failed();
}

std::int32_t VulkanCapture::GetFrameCount() const
{
    return static_cast<std::int32_t>(frameIndex.load(std::memory_order_relaxed));
}

void VulkanCapture::SetFrameCallback(FrameCallback callback)
{
    {
        std::lock_guard lock(captureMutex);
        std::swap(frameCallback, callback);
    }
    // `callback` now holds the replaced one: it is destroyed here, outside the lock, in case its
    // destruction reaches back into the capture.
}

}  // namespace kv::capture
