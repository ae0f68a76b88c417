#pragma once
// The NV12 converter: turns one presented swapchain image into one NV12 frame for the video encoder.
//
// Two Vulkan devices meet here, and Vulkan lets neither use the other's objects. Everything the
// converter records and submits lives on the game's device: the blit into an RGBA8 intermediate image,
// the compute pass into NV12 planes the converter owns (`targetFrame`), and a copy of those planes into
// a host-visible readback buffer. The encoder's frames belong to FFmpeg's own device; once the
// conversion's fence has signalled, CopyToEncoderFrame uploads the read-back pixels into one of them
// with FFmpeg's own transfer. The path is exact: the encoder receives the shader's bytes unchanged.
//
// The converter's planes take one of two layouts, mirroring the encoder's frames pool: one two-plane
// image (luma in plane 0, interleaved chroma in plane 1) with a view per plane, or two images
// (R8 luma, R8G8 chroma). FFmpeg chose its layout by probing what the same driver supports for NV12
// storage images, so following it keeps the game's device on a layout the driver handles.
//
// Every operation runs with the capture lock held; the converter has no lock of its own. At most one
// conversion is on the GPU: its fence is waited before the command buffer, the descriptor set, the
// intermediate image, the planes or the readback buffer are used again.
#include <atomic>
#include <cstdint>
#include <span>
#include <unordered_map>

#include <vulkan/vulkan.h>

struct AVBufferRef;
struct AVFrame;
struct AVVkFrame;

// The two storage views the shader writes: `y` (R8, full size) and `uv` (R8G8, half size, Cb then Cr).
// Both null when they could not be made.
struct PlaneViews {
    VkImageView y = VK_NULL_HANDLE;
    VkImageView uv = VK_NULL_HANDLE;
};

// Where the converter reads the capture's live state. The capture points these at its own fields once,
// when it is constructed; they stay valid for the capture's life and the move assignment leaves them be.
struct Nv12CaptureLink {
    const std::atomic<VkDevice>* gameDevice = nullptr;
    const std::int32_t* graphicsQueueFamily = nullptr;
    const VkPhysicalDeviceMemoryProperties* memoryProperties = nullptr;
    const std::uint32_t* swapchainWidth = nullptr;
    const std::uint32_t* swapchainHeight = nullptr;
    const VkFormat* swapchainFormat = nullptr;
};

struct Nv12Converter {
    Nv12Converter() = default;
    ~Nv12Converter() = default;  // frees only the cache's storage: Destroy releases the rest
    Nv12Converter(const Nv12Converter&) = delete;
    Nv12Converter& operator=(const Nv12Converter&) = delete;
    // Copies every member but the cache and the link (the source keeps its values), then swaps the
    // caches; Destroy resets the converter by assigning a fresh default one.
    Nv12Converter& operator=(Nv12Converter&& other) noexcept;

    // Builds the command pool, command buffer, fence, pipeline and descriptor set once; false (without
    // retrying) once a step has failed.
    bool Init();
    // An intermediate image, NV12 planes in the layout `multiplane` asks for and a readback buffer, all of
    // this size; made again when the size or the layout changes. Also the copy of the swapchain image that
    // an sRGB swapchain needs before a blit (see EnsureSourceCopy).
    bool EnsureIntermediate(std::uint32_t width, std::uint32_t height);
    // The storage views of a frame's planes, cached by its first image. The frame path passes
    // `targetFrame`, the converter's own planes.
    PlaneViews GetPlaneViews(AVVkFrame* frame);
    // Records the copy of the swapchain image, the conversion and the readback into the one command buffer
    // and submits it on the present's queue, waiting on the present's semaphores and signalling
    // signalSemaphores and `fence`. The whole swapchain image (the capture's swapchain size) goes into the
    // whole intermediate image, scaled when a recording keeps its start size after the swapchain changed.
    // Anything but VK_SUCCESS means nothing was submitted: nothing will signal, and the present must keep
    // its own semaphores.
    VkResult RecordAndSubmit(VkQueue queue, VkImage swapchainImage, AVVkFrame* frame,
                             const VkPresentInfoKHR* presentInfo, std::span<const VkSemaphore> signalSemaphores);
    // After the conversion (it waits for `fence` if nobody has): uploads the converted pixels into an
    // encoder frame (AV_PIX_FMT_VULKAN, NV12, the size of the conversion) on FFmpeg's device, and returns
    // once the upload has run. 0, or a negative FFmpeg error code (reported once per process).
    int CopyToEncoderFrame(AVFrame* encoderFrame);
    void DestroyPlaneViews();
    void DestroyIntermediate();
    void Destroy();

    // Steps of RecordAndSubmit.
    void RecordSourceCopy(VkImage swapchainImage);
    void RecordConversion(AVVkFrame* frame);
    void RecordReadback(VkImage swapchainImage, AVVkFrame* frame);
    VkResult Submit(VkQueue queue, const VkPresentInfoKHR* presentInfo, std::span<const VkSemaphore> signalSemaphores);
    // The swapchain-sized copy of an sRGB swapchain image in its UNORM twin format, for a blit that must
    // neither decode the game's pixels nor skip the scaling or the byte order it does. Made only when
    // such a blit is needed; destroyed with the intermediate image.
    bool EnsureSourceCopy();
    // The intermediate image, the planes and the readback buffer for a new size or layout.
    bool CreateSizedImages(std::uint32_t width, std::uint32_t height);

    // The capture's game device, or null while it knows none.
    VkDevice GameDevice() const;
    // Waits for the fence of a submitted conversion nobody has waited for; returns at once otherwise.
    void WaitForConversion();

    bool ready = false;
    bool failed = false;
    VkCommandPool commandPool = VK_NULL_HANDLE;
    VkCommandBuffer commandBuffer = VK_NULL_HANDLE;
    VkFence fence = VK_NULL_HANDLE;
    AVFrame* pendingFrame = nullptr;  // owned; an encoder frame waiting for CopyToEncoderFrame and the encoder
    std::int64_t pendingPts = 0;  // 1/90000 s
    std::int64_t pendingDuration = 0;  // 1/90000 s
    VkDescriptorSetLayout descriptorSetLayout = VK_NULL_HANDLE;
    VkPipelineLayout pipelineLayout = VK_NULL_HANDLE;
    VkPipeline pipeline = VK_NULL_HANDLE;
    VkDescriptorPool descriptorPool = VK_NULL_HANDLE;
    VkDescriptorSet descriptorSet = VK_NULL_HANDLE;
    VkImage intermediateImage = VK_NULL_HANDLE;
    VkDeviceMemory intermediateMemory = VK_NULL_HANDLE;
    VkImageView intermediateView = VK_NULL_HANDLE;
    std::uint32_t intermediateWidth = 0;
    std::uint32_t intermediateHeight = 0;
    bool intermediateInitialized = false;
    std::unordered_map<VkImage, PlaneViews> planeViews;

    // The converter's own NV12 planes on the game's device, and their copy for the CPU. Made by
    // EnsureIntermediate with the intermediate image, destroyed with it.
    bool multiplane = false;  // layout for the next EnsureIntermediate: one two-plane image, or two
    AVVkFrame* targetFrame = nullptr;  // owned (new/delete): img[], mem[] and layout[] of the planes
    VkBuffer readbackBuffer = VK_NULL_HANDLE;
    VkDeviceMemory readbackMemory = VK_NULL_HANDLE;
    const std::uint8_t* readbackData = nullptr;  // readbackMemory, mapped while it exists (Nv12Layout)
    bool readbackCoherent = false;  // no invalidation needed before the CPU reads
    AVFrame* uploadFrame = nullptr;  // owned: system-memory NV12 copy of the readback for FFmpeg's upload
    bool conversionSubmitted = false;  // a submitted conversion may still be on the GPU (fence unwaited)
    VkImage sourceCopyImage = VK_NULL_HANDLE;
    VkDeviceMemory sourceCopyMemory = VK_NULL_HANDLE;
    VkFormat sourceCopyFormat = VK_FORMAT_UNDEFINED;
    std::uint32_t sourceCopyWidth = 0;
    std::uint32_t sourceCopyHeight = 0;

    Nv12CaptureLink capture;
};

// The memory type for the intermediate image and the planes: the first allowed device-local type, else
// the first allowed type, else 0.
std::uint32_t FindMemoryType(const VkPhysicalDeviceMemoryProperties& properties, std::uint32_t typeBits);

// The memory type for the readback buffer: the first allowed host-visible type that is also host-cached
// (the CPU reads it), else the first allowed host-visible one; UINT32_MAX when none is allowed.
std::uint32_t FindReadbackMemoryType(const VkPhysicalDeviceMemoryProperties& properties, std::uint32_t typeBits);

// True when an FFmpeg Vulkan frames context (AVBufferRef of an AVHWFramesContext) makes each frame one
// multi-plane image; the capture sets `multiplane` from the encoder's pool with it.
bool FramesAreMultiplane(const AVBufferRef* hwFramesContext);
