#pragma once
// The NV12 converter: turns one presented swapchain image into one NV12 frame for the video encoder.
//
// Two Vulkan devices meet here, and Vulkan lets neither use the other's objects. Everything the
// converter records and submits lives on the game's device: the blit into an RGBA8 intermediate image,
// the compute pass into NV12 planes the converter owns (`Planes()`), and a copy of those planes into
// a host-visible readback buffer. The encoder's frames belong to FFmpeg's own device; once the
// conversion's fence has signalled, CopyToEncoderFrame uploads the read-back pixels into one of them
// with FFmpeg's own transfer. The path is exact: the encoder receives the shader's bytes unchanged.
//
// The converter's planes take one of two layouts, mirroring the encoder's frames pool: one two-plane
// image (luma in plane 0, interleaved chroma in plane 1) with a view per plane, or two images
// (R8 luma, R8G8 chroma). FFmpeg chose its layout by probing what the same driver supports for NV12
// storage images, so following it keeps the game's device on a layout the driver handles.
//
// Every operation runs with the capture lock held, except the hand-over of a finished conversion
// (WaitForConversion and CopyToEncoderFrame of one slot), which the encoder's thread may run meanwhile on
// a slot the present thread leaves alone until it is free again. The converter has no lock of its own.
// Conversions take their command buffer, fence and readback buffer from a few slots in turn, so a
// present need not wait for the previous frame's conversion or its hand-over: the queue orders the
// conversions, and barriers in each command buffer order their use of the one intermediate image and the
// one set of planes. The descriptor set names those same images for every conversion, so it is written
// only when they are made anew, when no conversion is on the GPU.
#include <atomic>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>
#include <span>
#include <unordered_map>

#include <vulkan/vulkan.h>

#include "capture/capture_status.h"
#include "capture/ffmpeg_owners.h"
#include "capture/vulkan_handle.h"

struct AVBufferRef;
struct AVFrame;
struct AVVkFrame;

namespace kv::capture {

// The two storage views the shader writes: `y` (R8, full size) and `uv` (R8G8, half size, Cb then Cr).
// Both null when they could not be made.
struct PlaneViews {
    VkImageView y = VK_NULL_HANDLE;
    VkImageView uv = VK_NULL_HANDLE;
};

// Where the converter reads the capture's live state. The capture points these at its own fields once,
// when it is constructed; they stay valid for the capture's life, and Destroy keeps them.
struct Nv12CaptureLink {
    const std::atomic<VkDevice>* gameDevice = nullptr;
    const std::int32_t* queueFamily = nullptr;  // the game's present queue's; the command pool is for it
    const VkPhysicalDeviceMemoryProperties* memoryProperties = nullptr;  // of the game's device's GPU
    const std::uint32_t* swapchainWidth = nullptr;
    const std::uint32_t* swapchainHeight = nullptr;
    const VkFormat* swapchainFormat = nullptr;
};

// The converter's own NV12 planes on the game's device, described by an AVVkFrame record so that they are
// handled exactly like an encoder frame of the same layout. FFmpeg never sees this record, so it is a plain
// one of ours: av_vk_frame_alloc would add FFmpeg's internal state, which only FFmpeg's own pool frees.
class OwnedPlanes {
public:
    OwnedPlanes();
    ~OwnedPlanes();
    OwnedPlanes(const OwnedPlanes&) = delete;
    OwnedPlanes& operator=(const OwnedPlanes&) = delete;

    // An empty record whose images and memory, once filled in, belong to `device`.
    AVVkFrame* Create(VkDevice device);
    // Destroys the images, frees their memory and the record.
    void reset();
    AVVkFrame* get() const { return frame_.get(); }
    operator AVVkFrame*() const { return frame_.get(); }
    AVVkFrame* operator->() const { return frame_.get(); }

private:
    VkDevice device_ = VK_NULL_HANDLE;
    std::unique_ptr<AVVkFrame> frame_;
};

// The cache's entry: the two views of one frame's planes.
struct OwnedPlaneViews {
    OwnedImageView y;
    OwnedImageView uv;
};

// A system-memory NV12 frame that FFmpeg's upload into an encoder frame reads after the upload call has
// returned, with the point on that frame's timeline semaphores after which it is free again.
struct UploadSource {
    // Notes where the upload just submitted into `encoderFrame` will be done. 0 or an FFmpeg error.
    int Remember(AVFrame* encoderFrame);
    // Returns once the last upload from this source has run. 0 or an FFmpeg error.
    int WaitUntilFree();
    // Waits, then frees the frame and lets go of the encoder's frames context.
    void reset();
    ~UploadSource() { reset(); }

    Frame frame;
    BufferRef framesContext;  // keeps the semaphores below alive
    std::vector<VkSemaphore> semaphores;
    std::vector<std::uint64_t> values;
};

// What one conversion in flight owns: its command buffer (from the converter's pool) and the fence it
// signals. Its readback buffer is the SlotReadback of the same index, made with the intermediate image.
struct ConversionSlot {
    VkCommandBuffer commandBuffer = VK_NULL_HANDLE;
    OwnedFence fence;
    bool submitted = false;  // on the GPU, or done with nobody having waited for its fence yet
};

// The host-visible buffer a slot's planes are read back into (Nv12Layout), mapped for its life. The buffer
// goes before its memory, and freeing the memory unmaps it.
struct SlotReadback {
    OwnedMemory memory;
    OwnedBuffer buffer;
    const std::uint8_t* data = nullptr;
};

class Nv12Converter {
public:
    // Three: the conversion just submitted, the frame before it on its way to the encoder, and one more
    // so that a present finds a free slot while the encoder's thread is still busy with an older one.
    static constexpr std::size_t kSlotCount = 3;

    Nv12Converter() = default;
    Nv12Converter(const Nv12Converter&) = delete;
    Nv12Converter& operator=(const Nv12Converter&) = delete;

    // Where the converter reads the capture's live state; set once, before anything else.
    void SetLink(const Nv12CaptureLink& link) { capture = link; }
    // The layout of the planes the next EnsureIntermediate makes: one two-plane image, or two images.
    void UseMultiplane(bool onePlanarImage) { multiplane = onePlanarImage; }

    // Builds the command pool, command buffer, fence, pipeline and descriptor set once. After a failed step
    // it gives back that step's failure without retrying, until Destroy.
    CaptureStatus Init();
    // An intermediate image, NV12 planes in the layout `multiplane` asks for and a readback buffer, all of
    // this size; made again when the size or the layout changes. Also the copy of the swapchain image that
    // an sRGB swapchain needs before a blit (see EnsureSourceCopy).
    CaptureStatus EnsureIntermediate(std::uint32_t width, std::uint32_t height);
    // The storage views of a frame's planes, cached by its first image until the intermediate image goes,
    // into `views` (both null after a failure). After EnsureIntermediate; the frame path passes Planes(),
    // the converter's own.
    CaptureStatus GetPlaneViews(AVVkFrame* frame, PlaneViews& views);
    // The converter's own NV12 planes on the game's device (null until EnsureIntermediate made them).
    AVVkFrame* Planes() const { return intermediate ? intermediate->planes.get() : nullptr; }
    // Points the descriptor set at the intermediate image and the planes' views; fails when a view could
    // not be made.
    CaptureStatus BindPlanes();
    // Records the copy of the swapchain image, the conversion and the readback into the command buffer of
    // slot `nextSlot` and submits it on the present's queue, waiting on the present's semaphores and
    // signalling signalSemaphores and the slot's fence; on success that slot becomes `lastSlot`. The whole
    // swapchain image (the capture's swapchain size) goes into the whole intermediate image, scaled when a
    // recording keeps its start size after the swapchain changed.
    // A failure means nothing was submitted: nothing will signal, and the present must keep its own
    // semaphores.
    CaptureStatus RecordAndSubmit(VkQueue queue, VkImage swapchainImage, AVVkFrame* frame,
                                  const VkPresentInfoKHR* presentInfo, std::span<const VkSemaphore> signalSemaphores);
    // After the conversion of `slot` (it waits for its fence if nobody has): starts the upload of the
    // converted pixels into an encoder frame (AV_PIX_FMT_VULKAN, NV12, the size of the conversion) on
    // FFmpeg's device. It returns without waiting for the upload: FFmpeg orders the encoder's reads after
    // it, and the slot's readback buffer is free again at once. A failure carries FFmpeg's error code; it
    // is reported with ReportUploadFailureOnce. Without a slot: the last conversion submitted.
    CaptureStatus CopyToEncoderFrame(std::size_t slot, AVFrame* encoderFrame);
    CaptureStatus CopyToEncoderFrame(AVFrame* encoderFrame) { return CopyToEncoderFrame(LastSlot(), encoderFrame); }
    void DestroyPlaneViews();
    // Waits for every conversion, then destroys every object; the converter is then as a new one, its link
    // to the capture kept.
    void Destroy();
    // True while Init's objects exist (from Init, also a failed one, until Destroy).
    bool Built() const { return built && built->commandPool != VK_NULL_HANDLE; }
    // The slot the next conversion takes, and the slot of the last conversion submitted.
    std::size_t NextSlot() const { return built ? built->nextSlot : 0; }
    std::size_t LastSlot() const { return built ? built->lastSlot : 0; }

    // Waits for the fence of the slot's conversion if nobody has; returns at once otherwise.
    void WaitForConversion(std::size_t slot);
    // The same for every slot: afterwards nothing of the converter's is on the GPU.
    void WaitForConversion();
    // True when EnsureIntermediate would make its images anew for this size.
    bool NeedsNewImages(std::uint32_t width, std::uint32_t height) const;

private:
    // The tests' one seam into the state below (tests/capture/support/nv12_test_access.h).
    friend struct Nv12TestAccess;

    // What Init makes. Its members are destroyed in the reverse order of their declaration: the
    // descriptor pool (with its set) before the layouts, the pipeline before its layout, the fences before
    // the command pool, which takes the slots' command buffers with it.
    struct BuiltObjects {
        OwnedCommandPool commandPool;
        std::array<ConversionSlot, kSlotCount> slots;
        std::size_t nextSlot = 0;  // the slot the next conversion takes
        std::size_t lastSlot = 0;  // the slot of the last conversion submitted
        OwnedDescriptorSetLayout descriptorSetLayout;
        OwnedPipelineLayout pipelineLayout;
        OwnedPipeline pipeline;
        OwnedDescriptorPool descriptorPool;
        VkDescriptorSet descriptorSet = VK_NULL_HANDLE;  // goes with descriptorPool
    };

    // The swapchain-sized copy of an sRGB swapchain image (see EnsureSourceCopy); the image goes before
    // its memory.
    struct SourceCopy {
        OwnedMemory memory;
        OwnedImage image;
        VkFormat format = VK_FORMAT_UNDEFINED;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
    };

    // What EnsureIntermediate makes for one size and layout; it exists only whole. Its members are
    // destroyed in the reverse order of their declaration: the uploads are waited for first, each view
    // goes before its image and each image or buffer before its memory. No conversion may still use any of
    // it then (DestroyIntermediate waits for them).
    struct IntermediateObjects {
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        // The RGBA8 image the swapchain image is copied into; `initialized` once a submitted conversion
        // has left it in a defined layout.
        OwnedMemory memory;
        OwnedImage image;
        OwnedImageView view;
        bool initialized = false;
        // The converter's own NV12 planes (img[], mem[] and layout[]), then the cached views of the planes
        // of every frame passed to GetPlaneViews, which go before the planes they view.
        OwnedPlanes planes;
        std::unordered_map<VkImage, OwnedPlaneViews> planeViews;
        bool descriptorSetWritten = false;  // the descriptor set names this image and these planes
        std::array<SlotReadback, kSlotCount> readbacks;  // one per ConversionSlot, of the same index
        bool readbackCoherent = false;  // the readback memory needs no invalidation before the CPU reads
        std::optional<SourceCopy> sourceCopy;
        // System-memory copies of the readback for FFmpeg's uploads, used in turn by whoever hands frames
        // over.
        std::array<UploadSource, 2> uploadSources;
        std::size_t nextUploadSource = 0;
    };

    // The capture's game device, or null while it knows none.
    VkDevice GameDevice() const;
    void DestroyIntermediate();

    // Steps of Init.
    CaptureStatus CreateCommandObjects(VkDevice device, BuiltObjects& made);
    CaptureStatus CreatePipeline(VkDevice device, BuiltObjects& made);
    CaptureStatus CreateDescriptorSet(VkDevice device, BuiltObjects& made);
    // Steps of RecordAndSubmit.
    // True when the intermediate image now holds the swapchain's bits in B, G, R, A order.
    bool RecordSourceCopy(VkCommandBuffer commandBuffer, VkImage swapchainImage);
    void RecordConversion(VkCommandBuffer commandBuffer, AVVkFrame* frame, bool blueFirst);
    void RecordReadback(VkCommandBuffer commandBuffer, VkBuffer readbackBuffer, VkImage swapchainImage,
                        AVVkFrame* frame);
    CaptureStatus Submit(ConversionSlot& slot, VkQueue queue, const VkPresentInfoKHR* presentInfo,
                         std::span<const VkSemaphore> signalSemaphores);
    // The swapchain-sized copy of an sRGB swapchain image in its UNORM twin format, for a blit that must
    // neither decode the game's pixels nor skip the scaling or the byte order it does. Made only when
    // such a blit is needed; destroyed with the intermediate image.
    CaptureStatus EnsureSourceCopy();
    // The intermediate image, the planes and the readback buffers for a new size or layout, into
    // `intermediate`, which the caller destroys after a failure.
    CaptureStatus CreateSizedImages(std::uint32_t width, std::uint32_t height);
    bool CreatePlanes(VkDevice device, std::uint32_t width, std::uint32_t height);
    bool CreateReadback(VkDevice device, SlotReadback& readback, std::uint32_t width, std::uint32_t height);

    // The Vulkan objects are owned by type, created on the game's device and destroyed with it, in two
    // groups that go whole. `intermediate` goes first, in Destroy and in the reverse order of declaration
    // alike: the descriptor set and the recorded command buffers of `built` name its images.
    bool ready = false;
    CaptureStatus failure;  // of Init or EnsureIntermediate, kept until Destroy
    bool multiplane = false;  // layout for the next EnsureIntermediate: one two-plane image, or two
    std::optional<BuiltObjects> built;
    std::optional<IntermediateObjects> intermediate;

    Nv12CaptureLink capture;
};

// The memory type for the intermediate image and the planes: the first allowed device-local type, else
// the first allowed type, else 0.
std::uint32_t FindMemoryType(const VkPhysicalDeviceMemoryProperties& properties, std::uint32_t typeBits);

// The memory type for the readback buffer: the first allowed host-visible type that is also host-cached
// (the CPU reads it), else the first allowed host-visible one; UINT32_MAX when none is allowed.
std::uint32_t FindReadbackMemoryType(const VkPhysicalDeviceMemoryProperties& properties, std::uint32_t typeBits);

// Prints the failure of CopyToEncoderFrame, only the first one of the process: a failing upload fails for
// every frame, and one line explains the recording. Returns status.Ok().
bool ReportUploadFailureOnce(const CaptureStatus& status);

// True when an FFmpeg Vulkan frames context (AVBufferRef of an AVHWFramesContext) makes each frame one
// multi-plane image; the capture sets `multiplane` from the encoder's pool with it.
bool FramesAreMultiplane(const AVBufferRef* hwFramesContext);

}  // namespace kv::capture
