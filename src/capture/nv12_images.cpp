// The size-bound objects of the converter: the RGBA8 intermediate image the swapchain image is copied
// into, the NV12 planes the shader writes, and the host-visible buffer the planes are copied into.
#include "capture/nv12_converter.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/hwcontext_vulkan.h>
}

#include "capture/nv12_layout.h"
#include "capture/swapchain_format.h"

namespace kv::capture {

namespace {

// The parts of an image that vary between the converter's images; CreateBoundImage fixes the rest
// to a 2D, single-mip, single-layer, single-sample, optimally tiled image that starts undefined.
struct BoundImageDesc {
    VkFormat format;
    std::uint32_t width;
    std::uint32_t height;
    VkImageCreateFlags flags;
    VkImageUsageFlags usage;
};

// An image with its own memory bound. The name of the Vulkan call that failed, or null; what was made
// before it stays with its owner.
const char* CreateBoundImage(VkDevice device, const VkPhysicalDeviceMemoryProperties& memoryProperties,
                             const BoundImageDesc& desc, OwnedImage& image, OwnedMemory& memory,
                             VkDeviceSize* size = nullptr)
{
    VkImageCreateInfo imageInfo{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
    imageInfo.flags = desc.flags;
    imageInfo.imageType = VK_IMAGE_TYPE_2D;
    imageInfo.format = desc.format;
    imageInfo.extent = {desc.width, desc.height, 1};
    imageInfo.mipLevels = 1;
    imageInfo.arrayLayers = 1;
    imageInfo.samples = VK_SAMPLE_COUNT_1_BIT;
    imageInfo.tiling = VK_IMAGE_TILING_OPTIMAL;
    imageInfo.usage = desc.usage;
    imageInfo.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    imageInfo.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    // After a failed create the owner is told to forget the handle it was given, so it holds
    // nothing to destroy.
    if (vkCreateImage(device, &imageInfo, nullptr, image.Put(device)) != VK_SUCCESS) {
        image.Forget();
        return "vkCreateImage";
    }
    VkMemoryRequirements requirements;
    vkGetImageMemoryRequirements(device, image, &requirements);
    VkMemoryAllocateInfo allocInfo{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    allocInfo.allocationSize = requirements.size;
    // Device-local when the image allows it; FindMemoryType falls back to the first allowed type,
    // else type 0.
    allocInfo.memoryTypeIndex = FindMemoryType(memoryProperties, requirements.memoryTypeBits);
    if (vkAllocateMemory(device, &allocInfo, nullptr, memory.Put(device)) != VK_SUCCESS) {
        memory.Forget();
        return "vkAllocateMemory";
    }
    // The size is reported before the bind, so a caller that records it, as CreatePlanes does into
    // frame->size[i], has it even when the bind fails.
    if (size != nullptr) *size = requirements.size;
    // On a failed bind both the image and its memory stay with their owners, which destroy them.
    if (vkBindImageMemory(device, image, memory, 0) != VK_SUCCESS) return "vkBindImageMemory";
    return nullptr;
}

// Storage for the shader's writes, and transfer source for the copy of the planes into the
// readback buffer.
constexpr VkImageUsageFlags kPlaneUsage = VK_IMAGE_USAGE_STORAGE_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT;

}  // namespace

OwnedPlanes::OwnedPlanes() = default;

OwnedPlanes::~OwnedPlanes()
{
    reset();
}

AVVkFrame* OwnedPlanes::Create(VkDevice device)
{
    // Any earlier record's images are destroyed with the device they were made on, before device_
    // is replaced.
    reset();
    device_ = device;
    // Value-initialized, so every image and memory handle starts null and reset destroys only what
    // was filled in.
    frame_ = std::make_unique<AVVkFrame>();
    return frame_.get();
}

void OwnedPlanes::reset()
{
    if (!frame_) return;
    // At most two images are ever filled: one for a two-plane frame, two otherwise.
    for (int i = 0; i < 2; ++i) {
        if (frame_->img[i] != VK_NULL_HANDLE) vkDestroyImage(device_, frame_->img[i], nullptr);
        if (frame_->mem[i] != VK_NULL_HANDLE) vkFreeMemory(device_, frame_->mem[i], nullptr);
    }
    frame_.reset();
}

// The planes in the layout `multiplane` asks for, handled by the frame path like an encoder frame.
bool Nv12Converter::CreatePlanes(VkDevice device, std::uint32_t width, std::uint32_t height)
{
    // Create destroys any planes the record held before.
    AVVkFrame* frame = intermediate->planes.Create(device);
    frame->tiling = VK_IMAGE_TILING_OPTIMAL;

    const Nv12Layout layout(width, height);
    BoundImageDesc planes[2];
    int imageCount;
    if (multiplane) {
        // 4:2:0 multi-planar images must have an even size; the shader writes only the first width x height
        // luma samples. Plane views of another format need the mutable and extended-usage flags, and the
        // two-plane format itself need not support storage.
        planes[0] = {VK_FORMAT_G8_B8R8_2PLANE_420_UNORM, layout.chromaWidth * 2, layout.chromaHeight * 2,
                     VK_IMAGE_CREATE_MUTABLE_FORMAT_BIT | VK_IMAGE_CREATE_EXTENDED_USAGE_BIT, kPlaneUsage};
        imageCount = 1;
    } else {
        // Two images: full-size R8 luma, and R8G8 chroma at chromaWidth by chromaHeight holding
        // Cb, Cr pairs.
        planes[0] = {VK_FORMAT_R8_UNORM, width, height, 0, kPlaneUsage};
        planes[1] = {VK_FORMAT_R8G8_UNORM, layout.chromaWidth, layout.chromaHeight, 0, kPlaneUsage};
        imageCount = 2;
    }
    // Each image and its memory move into the record before the failure check, so a half-made
    // plane is destroyed once, by the record's reset when the caller destroys `intermediate`, and
    // never leaked.
    for (int i = 0; i < imageCount; ++i) {
        // The record holds the planes as FFmpeg's frames do; its owner destroys them.
        OwnedImage image;
        OwnedMemory memory;
        const char* failedCall =
            CreateBoundImage(device, *capture.memoryProperties, planes[i], image, memory, &frame->size[i]);
        frame->img[i] = image.get();
        frame->mem[i] = memory.get();
        image.Forget();
        memory.Forget();
        if (failedCall != nullptr) return false;
        // Set only for a plane that was fully made; the recorded barriers start from this layout.
        frame->layout[i] = VK_IMAGE_LAYOUT_UNDEFINED;
    }
    return true;
}

// Mapped once for its whole life: the CPU reads every frame from it.
bool Nv12Converter::CreateReadback(VkDevice device, SlotReadback& readback, std::uint32_t width, std::uint32_t height)
{
    OwnedBuffer& readbackBuffer = readback.buffer;
    OwnedMemory& readbackMemory = readback.memory;
    const Nv12Layout layout(width, height);
    VkBufferCreateInfo bufferInfo{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    // The whole NV12 frame in Nv12Layout's arrangement: luma rows first, then the interleaved
    // chroma at uvOffset, as CopyToEncoderFrame reads it.
    bufferInfo.size = layout.totalBytes;
    bufferInfo.usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    bufferInfo.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    if (vkCreateBuffer(device, &bufferInfo, nullptr, readbackBuffer.Put(device)) != VK_SUCCESS) {
        readbackBuffer.Forget();
        return false;
    }
    VkMemoryRequirements requirements;
    vkGetBufferMemoryRequirements(device, readbackBuffer, &requirements);
    const VkPhysicalDeviceMemoryProperties& properties = *capture.memoryProperties;
    const std::uint32_t typeIndex = FindReadbackMemoryType(properties, requirements.memoryTypeBits);
    // Without a host-visible type the buffer could never be mapped, so the readback fails.
    if (typeIndex == UINT32_MAX) return false;
    VkMemoryAllocateInfo allocInfo{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    allocInfo.allocationSize = requirements.size;
    allocInfo.memoryTypeIndex = typeIndex;
    if (vkAllocateMemory(device, &allocInfo, nullptr, readbackMemory.Put(device)) != VK_SUCCESS) {
        readbackMemory.Forget();
        return false;
    }
    // On a failure from here on, the buffer and its memory stay in `readback` and go with the
    // intermediate objects.
    if (vkBindBufferMemory(device, readbackBuffer, readbackMemory, 0) != VK_SUCCESS) return false;
    void* mapped = nullptr;
    if (vkMapMemory(device, readbackMemory, 0, VK_WHOLE_SIZE, 0, &mapped) != VK_SUCCESS) return false;
    readback.data = static_cast<const std::uint8_t*>(mapped);
    // Each readback writes this in turn, so the flag kept is the last one's; when it is false,
    // CopyToEncoderFrame invalidates the mapping before the CPU reads.
    intermediate->readbackCoherent =
        (properties.memoryTypes[typeIndex].propertyFlags & VK_MEMORY_PROPERTY_HOST_COHERENT_BIT) != 0;
    return true;
}

// A two-plane image leaves img[1] null, so an unchanged layout makes the last test false. Example:
// two images exist (img[1] set, false) and multiplane is now true; false != true, so the images
// are made anew.
bool Nv12Converter::NeedsNewImages(std::uint32_t width, std::uint32_t height) const
{
    return !intermediate || width != intermediate->width || height != intermediate->height ||
        (intermediate->planes->img[1] == VK_NULL_HANDLE) != multiplane;
}

// The source copy is checked on every call, not only when new images are made, because the
// swapchain's size or format may change while the intermediate image keeps its size.
CaptureStatus Nv12Converter::EnsureIntermediate(std::uint32_t width, std::uint32_t height)
{
    if (NeedsNewImages(width, height)) {
        // A partial set of objects is destroyed at once, so `intermediate` exists only whole; the
        // failure is kept until Destroy.
        if (CaptureStatus status = CreateSizedImages(width, height); !status.Ok()) {
            DestroyIntermediate();
            failure = status;
            return status;
        }
    }
    return EnsureSourceCopy();
}

CaptureStatus Nv12Converter::CreateSizedImages(std::uint32_t width, std::uint32_t height)
{
    // Waits for every conversion before the old images go.
    DestroyIntermediate();
    IntermediateObjects& made = intermediate.emplace();
    const VkDevice device = GameDevice();
    const BoundImageDesc desc{VK_FORMAT_R8G8B8A8_UNORM, width, height, 0,
                              VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_STORAGE_BIT};
    if (const char* failedCall = CreateBoundImage(device, *capture.memoryProperties, desc, made.image, made.memory)) {
        // A null image means the create itself failed, so the message names the requested size
        // rather than the failed call.
        if (made.image == VK_NULL_HANDLE)
            return CaptureStatus::Failed("[Recorder] [NV12] ERROR: vkCreateImage failed for %ux%u\n", width, height);
        return CaptureStatus::Failed("[Recorder] [NV12] ERROR: %s failed for intermediate image\n", failedCall);
    }

    VkImageViewCreateInfo viewInfo{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    viewInfo.image = made.image;
    viewInfo.viewType = VK_IMAGE_VIEW_TYPE_2D;
    viewInfo.format = VK_FORMAT_R8G8B8A8_UNORM;
    viewInfo.components = {VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY,
                           VK_COMPONENT_SWIZZLE_IDENTITY};
    viewInfo.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    if (vkCreateImageView(device, &viewInfo, nullptr, made.view.Put(device)) != VK_SUCCESS) {
        made.view.Forget();
        return CaptureStatus::Failed("[Recorder] [NV12] ERROR: vkCreateImageView failed for intermediate image\n");
    }
    if (!CreatePlanes(device, width, height)) {
        return CaptureStatus::Failed(
            "[Recorder] [NV12] ERROR: failed to create NV12 planes for %ux%u (multiplane=%d)\n", width, height,
            multiplane ? 1 : 0);
    }
    // One readback buffer per conversion slot, of the same index.
    for (SlotReadback& readback : made.readbacks) {
        if (!CreateReadback(device, readback, width, height))
            return CaptureStatus::Failed("[Recorder] [NV12] ERROR: failed to create readback buffer for %ux%u\n", width,
                                         height);
    }
    // The size is recorded only once every object exists.
    made.width = width;
    made.height = height;
    return {};
}

CaptureStatus Nv12Converter::EnsureSourceCopy()
{
    const std::uint32_t width = *capture.swapchainWidth;
    const std::uint32_t height = *capture.swapchainHeight;
    const VkFormat format = *capture.swapchainFormat;
    // The blit scales when the swapchain's size differs from the intermediate image's, which
    // decides with the format whether a copy must come first.
    const bool scaled = width != intermediate->width || height != intermediate->height;
    if (ChooseSourcePath(format, scaled) != SourcePath::CopyThenBlit) return {};
    const VkFormat twin = CaptureFormatTraits(format)->unormTwin;
    std::optional<SourceCopy>& sourceCopy = intermediate->sourceCopy;
    // Kept as long as its format and size still match the swapchain's.
    if (sourceCopy && sourceCopy->format == twin && sourceCopy->width == width && sourceCopy->height == height)
        return {};

    // Emplacing below destroys the old copy, which a conversion on the GPU may still read.
    WaitForConversion();  // the old copy may still be read
    SourceCopy& made = sourceCopy.emplace();
    const BoundImageDesc desc{twin, width, height, 0,
                              VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT};
    if (const char* failedCall =
            CreateBoundImage(GameDevice(), *capture.memoryProperties, desc, made.image, made.memory)) {
        // A half-made copy is dropped so that it is never taken for a usable one; the failure is
        // kept until Destroy.
        sourceCopy.reset();
        failure = CaptureStatus::Failed("[Recorder] [NV12] ERROR: %s failed for the %ux%u swapchain copy\n", failedCall,
                                        width, height);
        return failure;
    }
    made.format = twin;
    made.width = width;
    made.height = height;
    return {};
}

// The optional's reset destroys its members in the reverse order of their declaration, as
// IntermediateObjects describes.
void Nv12Converter::DestroyIntermediate()
{
    // Every object in it may still be in use by a conversion nobody has waited for yet.
    WaitForConversion();
    intermediate.reset();
}

}  // namespace kv::capture
