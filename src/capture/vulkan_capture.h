#pragma once
// The capture object: owns everything the video path needs between the game's Vulkan device and
// the MP4 file. One instance lives inside the Recorder module.
//
// Threads: Init/Shutdown/Start/Stop/SetFrameCallback run on the game's main thread, OnQueuePresent/
// CaptureFrame on the presenting thread, OnCreateSwapchain on the thread that makes swapchains,
// PushAudio where the engine mixes sound; GetFrameCount on any thread, without a lock. During a
// recording the encoder's own thread (handOver) hands each converted frame to the video encoder.
// Locks: captureMutex guards every field below, the swapchain watch included (see swapchain_watch.h for
// its exceptions), except the probe fields (Init only), the device watch (its own lock, which its detours
// take on whichever thread makes a device: see device_watch.h) and what the encoder's thread uses.
// That thread runs without captureMutex: while it runs, only it uses the video encoder (video), the sound
// encoder's encoding side and the slots of the jobs it was given; it writes the file through the muxer's
// own lock. The sound reaches the capture on the mixing thread through the sound encoder's intake lock
// alone. Whoever opens or closes the encoders or the muxer first lets the thread finish (handOver). Order:
// captureMutex, then the sound intake's lock or the muxer's; the present thread waits for the encoder's
// thread only holding captureMutex, which that thread and the sound path never take. captureMutex is not
// recursive: the frame callback runs under it and must not call Start, Stop, Shutdown or SetFrameCallback.
//
// Failures: the steps below print nothing and return a CaptureStatus (capture_status.h) with the console
// line that says what failed; the public call that ran them (Init, Start, Stop, CheckEncoderName, the
// capture of a present in OnQueuePresent, the swapchain detours) prints it once and decides what it costs.
// The encoder's thread has no caller to hand a failure to: a frame the encoder rejects is told where its
// job runs, and a failed write waits in the muxer for the next present, or the Stop, to report it.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <vulkan/vulkan.h>

#include "capture/audio_encoder.h"
#include "capture/capture_status.h"
#include "capture/converter_target.h"
#include "capture/device_watch.h"
#include "capture/encoder_feed.h"
#include "capture/frame_hand_over.h"
#include "capture/frame_timing.h"
#include "capture/ffmpeg_owners.h"
#include "capture/mp4_writer.h"
#include "capture/nv12_converter.h"
#include "capture/swapchain_watch.h"
#include "capture/video_encoder.h"
#include "patch/detour_binding.h"

namespace kv::capture {

// (frame index counted from 0 within the recording, presentation time in 1/90000 s)
using FrameCallback = std::function<void(std::int64_t frameIndex, std::int64_t pts)>;

class VulkanCapture {
public:
    VulkanCapture();
    ~VulkanCapture();
    VulkanCapture(const VulkanCapture&) = delete;
    VulkanCapture& operator=(const VulkanCapture&) = delete;

    // Lifecycle (vulkan_capture.cpp).
    bool Init();
    void Shutdown();
    bool Start(const char* path, int fps, const char* encoderName, int quality);
    void Stop();
    // True when the last recording's file could not be written completely (a full disk, a lost
    // drive): it was stopped at the failure and must not be reported as saved.
    bool LastRecordingFailed();
    // Start's check of the encoder name (capture_encoders.cpp), with Start's message when FFmpeg has no
    // such encoder, so a caller can refuse a name before anything is played or recorded.
    static bool CheckEncoderName(const char* encoderName);
    std::int32_t GetFrameCount() const;
    // How often, and how long, the present thread of the running recording waited for the encoder.
    SlotWaitStats PresentWaits() { return handOver.WaitStats(); }
    void SetFrameCallback(FrameCallback callback);

    // Sound hand-over from the mixing thread.
    void PushAudio(const std::int16_t* interleavedStereo, int frames);

    // Detour members (present_hooks.cpp), on the game's threads.
    VkResult OnQueuePresent(VkQueue queue, const VkPresentInfoKHR* presentInfo);
    VkResult OnCreateSwapchain(VkDevice device, const VkSwapchainCreateInfoKHR* createInfo,
                               const VkAllocationCallbacks* allocator, VkSwapchainKHR* swapchainOut);
    void OnDestroySwapchain(VkDevice device, VkSwapchainKHR destroyed, const VkAllocationCallbacks* allocator);

private:
    // The tests' one seam into the state below (tests/capture/capture_support/capture_test_access.h), for
    // what no public call reaches without a GPU video encoder or a real game.
    friend struct CaptureTestAccess;

    // The capture of one present (capture_frame.cpp). It and its steps print what fails there; a step
    // that fails ends the recording.
    bool CaptureFrame(VkQueue queue, std::uint32_t imageIndex, const VkPresentInfoKHR* presentInfo,
                      VkSemaphore* waitSemaphoreOut);
    // The recording ends at a failure of the capture of a present, which has been printed.
    bool StopAtFailure();

    // Steps of CaptureFrame: encoder and converter ready for the recording's size; a free encoder frame;
    // the conversion submitted and the present's semaphores settled; the frame stamped, shown to the callback and left for the encoder.
    bool BringUpPipeline(VkQueue queue);
    Frame TakeEncoderFrame();
    bool SubmitConversion(VkQueue queue, std::uint32_t imageIndex, const VkPresentInfoKHR* presentInfo,
                          VkSemaphore* waitSemaphoreOut);
    // At the wall clock, the pending frame lasts until `nowNs` (monotonic), where the next frame starts.
    void EndPendingFrameAt(std::int64_t nowNs);
    // presentedAt: the monotonic clock when the present's sound was taken.
    void StampAndKeepFrame(Frame frame, std::int64_t presentedAt);

    // Internal steps of the lifecycle (vulkan_capture.cpp, probe_device.cpp).
    CaptureStatus CreateProbeDevice();
    // Steps of CreateProbeDevice: the instance; the GPU with its memory and queue families; the device.
    CaptureStatus CreateProbeInstance();
    CaptureStatus ChooseProbeGpu();
    CaptureStatus CreateProbeLogicalDevice();
    void DestroyProbeDevice();
    // Start's work once nothing rules a recording out; what it opened before a failure stays open.
    CaptureStatus StartLocked(const char* path, int fps, const char* encoderName, int quality);
    CaptureStatus StopLocked();
    // Lets go of everything the capture made on the game's device (the converter, the capture semaphores)
    // after the pending frame went to the encoder; the recording goes on and makes them again on the next
    // swapchain. For when the game is about to give up that device.
    void ReleaseGameDeviceObjects();
    // Fails when the converter cannot read the swapchain's format.
    CaptureStatus CheckSwapchainFormat() const;
    // Points the converter at the game's device as it presents with `presentQueue` (null: no present
    // seen yet): its queue family and memory types (converter_target.h). Fails when the converter cannot
    // work there; `announce` prints what is assumed rather than learnt, for the start of a recording.
    CaptureStatus TargetGameDevice(VkQueue presentQueue, bool announce);

    // The encoders and the file, capture lock held (capture_encoders.cpp).
    // Opens the video encoder and the file at this size, or finds them open at it; another size while
    // they are open is refused.
    CaptureStatus OpenEncoder(std::uint32_t width, std::uint32_t height);
    // One frame into the encoder, after its conversion, on the encoder's thread during a recording.
    CaptureStatus EncodeFrame(EncoderJob& job);
    // Closes the recording's encoders and its file, after the encoder's thread has finished (or never
    // ran); fails when the file could not be completed.
    CaptureStatus CloseEncoder();
    // At the wall clock, the last frame lasts until the sound's end; returns that end in the video
    // stream's time base, for the video's timeline once the encoder's thread has let go of it.
    std::optional<std::int64_t> FitLastFrameToSound();

    // The MP4 with the sound encoder's stream.
    CaptureStatus OpenMp4();
    CaptureStatus CloseMp4();
    // The sound pushed since the last present, on to the encoder's thread (or encoded here while that
    // thread does not run); dropped while presents are still to pass uncaptured.
    void PumpAudio();
    // On the encoder's thread: one job's sound, then its frame.
    void RunJob(EncoderJob& job);

    // ---- Probe and GPU facts (filled by Init) ----
    // The instance first: the device, made on it, goes before it.
    OwnedInstance probeInstance;
    OwnedDevice probeDevice;
    VkPhysicalDevice physicalDevice = VK_NULL_HANDLE;
    // Kept after Init: they stand in for the game's GPU when the device watch did not see its device made.
    std::string gpuName;
    std::int32_t graphicsQueueFamily = -1;
    std::vector<VkQueueFamilyProperties> queueFamilies;
    VkPhysicalDeviceMemoryProperties memoryProperties{};
    // The chosen GPU's position in the loader's list, kept after Init: FFmpeg's encoder device is
    // made on the same GPU. -1 = not probed (FFmpeg then picks one).
    std::int32_t gpuIndex = -1;

    // ---- The game's device and swapchain, the capture semaphores, the detours ----
    SwapchainWatch watch;
    // What device creations and queue retrievals showed of the game's devices.
    DeviceWatch devices;

    // ---- Control and settings of the recording ----
    std::mutex captureMutex;
    std::atomic<bool> recording{false};
    std::string outputPath;
    std::int32_t fps = 0;  // 0..1000; 0 = timestamps from the wall clock
    // Copied at Start: the caller's text is a console variable that may change during the recording,
    // and the encoder is opened again later (see OpenEncoder) by this name.
    std::string encoderName;
    std::int32_t quality = 0;

    // ---- Encoder and muxer ----
    // The video encoder; FFmpeg's Vulkan device is kept from its first open until Shutdown.
    VideoEncoder video;
    // The file; a failed write to it stops the recording.
    Mp4Muxer mp4;
    // The frame waiting for the encoder, and the encoder's own thread from Start to Stop.
    FrameHandOver handOver{[this](EncoderJob& job) { RunJob(job); }};

    // ---- Frame timing ----
    // The recording's frames so far. Atomic because GetFrameCount may be asked from any thread, the frame
    // callback included, without the capture lock; it is written only under captureMutex.
    std::atomic<std::int64_t> frameIndex{0};
    std::int32_t framesToSkip = 0;
    FrameClock clock;

    // ---- Converter (the frame that waits for the encoder is handOver's) ----
    // Set whenever the converter is about to be built; the converter reads it through its link.
    ConverterTarget converterTarget;
    Nv12Converter nv12;

    // ---- Audio ----
    std::int32_t audioSampleRate = 0;  // 0 until the first start: no sound is set up
    SoundEncoder sound;

    // ---- Callback ----
    FrameCallback frameCallback;
};

// True when the GPU lists the device extension "VK_KHR_video_encode_h264".
bool SupportsH264Encode(VkPhysicalDevice physicalDevice);

// Detour binding of the three driver entry points (installed by present_hooks.cpp): g_QueuePresentInstance,
// g_QueuePresentCallback, QueuePresentThunk, and the same for CreateSwapchain and DestroySwapchain.
DETOUR_BINDING(QueuePresent, Platform, VulkanCapture, VkResult, VkQueue, const VkPresentInfoKHR*);
DETOUR_BINDING(CreateSwapchain, Platform, VulkanCapture, VkResult, VkDevice, const VkSwapchainCreateInfoKHR*,
               const VkAllocationCallbacks*, VkSwapchainKHR*);
DETOUR_BINDING(DestroySwapchain, Platform, VulkanCapture, void, VkDevice, VkSwapchainKHR, const VkAllocationCallbacks*);

}  // namespace kv::capture
