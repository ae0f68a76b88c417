// The converter's pipeline objects, its plane-view cache and its teardown.
#include "capture/nv12_converter.h"

#include <array>
#include <utility>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/hwcontext_vulkan.h>
}

#include "capture/nv12_spirv.h"

namespace kv::capture {

VkDevice Nv12Converter::GameDevice() const
{
    // The device is loaded anew on each call. Without a device holder the result is
    // VK_NULL_HANDLE.
    return capture.gameDevice ? capture.gameDevice->load() : VK_NULL_HANDLE;
}

CaptureStatus Nv12Converter::Init()
{
    // Once ready, Init returns Ok at once. After a failure it returns the stored failure without
    // retrying, until Destroy clears it.
    if (ready) return {};
    if (!failure.Ok()) return failure;
    // A step's failure names the call that failed; what earlier steps made stays for Destroy.
    const VkDevice device = GameDevice();
    // The three steps fill one fresh BuiltObjects in order, and each needs what came before. The
    // descriptor set needs the set layout that CreatePipeline makes.
    BuiltObjects& made = built.emplace();
    CaptureStatus status = CreateCommandObjects(device, made);
    if (status.Ok()) status = CreatePipeline(device, made);
    if (status.Ok()) status = CreateDescriptorSet(device, made);
    if (!status.Ok()) {
        // Kept, so later Init calls return this failure instead of building again.
        failure = status;
        return status;
    }
    ready = true;
    return {};
}

namespace {

VkDescriptorImageInfo StorageImage(VkImageView view)
{
    return VkDescriptorImageInfo{VK_NULL_HANDLE, view, VK_IMAGE_LAYOUT_GENERAL};
}

VkWriteDescriptorSet StorageImageWrite(VkDescriptorSet set, std::uint32_t binding, const VkDescriptorImageInfo* image)
{
    VkWriteDescriptorSet write{};
    write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    write.dstSet = set;
    write.dstBinding = binding;
    write.dstArrayElement = 0;
    write.descriptorCount = 1;
    write.descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
    write.pImageInfo = image;
    return write;
}

}  // namespace

CaptureStatus Nv12Converter::CreateCommandObjects(VkDevice device, BuiltObjects& made)
{
    OwnedCommandPool& commandPool = made.commandPool;
    VkCommandPoolCreateInfo poolInfo{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    // With this flag, each slot's command buffer can be reset and recorded again on its own,
    // without resetting the whole pool.
    poolInfo.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    // The queue family is dereferenced unchecked, so it must be known before Init.
    poolInfo.queueFamilyIndex = static_cast<std::uint32_t>(*capture.queueFamily);
    if (vkCreateCommandPool(device, &poolInfo, nullptr, commandPool.Put(device)) != VK_SUCCESS) {
        commandPool.Forget();
        return CaptureStatus::Failed("[Recorder] [NV12] ERROR: vkCreateCommandPool failed\n");
    }

    // One primary command buffer for each conversion slot, all allocated in a single call.
    std::array<VkCommandBuffer, kSlotCount> commandBuffers{};
    VkCommandBufferAllocateInfo bufferInfo{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    bufferInfo.commandPool = commandPool;
    bufferInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    bufferInfo.commandBufferCount = kSlotCount;
    // No cleanup is needed on this path: the pool stays in `made` for Destroy, and command buffers
    // go with their pool.
    if (vkAllocateCommandBuffers(device, &bufferInfo, commandBuffers.data()) != VK_SUCCESS)
        return CaptureStatus::Failed("[Recorder] [NV12] ERROR: vkAllocateCommandBuffers failed\n");
    for (std::size_t i = 0; i < kSlotCount; ++i) made.slots[i].commandBuffer = commandBuffers[i];

    // No flags, so each fence starts unsignalled.
    VkFenceCreateInfo fenceInfo{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    for (ConversionSlot& slot : made.slots) {
        // A fence that fails partway through the loop leaves the earlier slots' fences in `made`
        // for Destroy.
        if (vkCreateFence(device, &fenceInfo, nullptr, slot.fence.Put(device)) != VK_SUCCESS) {
            slot.fence.Forget();
            return CaptureStatus::Failed("[Recorder] [NV12] ERROR: vkCreateFence failed\n");
        }
    }
    return {};
}

CaptureStatus Nv12Converter::CreatePipeline(VkDevice device, BuiltObjects& made)
{
    // The module is destroyed when this function returns. Vulkan allows that once the pipeline has
    // been created from it.
    OwnedShaderModule shader;  // needed only until the pipeline exists
    VkShaderModuleCreateInfo shaderInfo{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
    // codeSize counts bytes, which sizeof of the SPIR-V array gives.
    shaderInfo.codeSize = sizeof(kNv12ShaderSpirv);
    shaderInfo.pCode = kNv12ShaderSpirv;
    if (vkCreateShaderModule(device, &shaderInfo, nullptr, shader.Put(device)) != VK_SUCCESS) {
        shader.Forget();
        return CaptureStatus::Failed("[Recorder] [NV12] ERROR: vkCreateShaderModule failed\n");
    }

    // Three storage images, matching the order in which BindPlanes writes them: binding 0 the
    // intermediate view, binding 1 the Y plane, binding 2 the UV plane.
    VkDescriptorSetLayoutBinding bindings[3]{};
    for (std::uint32_t i = 0; i < 3; ++i) {
        bindings[i].binding = i;
        bindings[i].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
        bindings[i].descriptorCount = 1;
        bindings[i].stageFlags = VK_SHADER_STAGE_COMPUTE_BIT;
    }
    VkDescriptorSetLayoutCreateInfo setLayoutInfo{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    setLayoutInfo.bindingCount = 3;
    setLayoutInfo.pBindings = bindings;
    if (vkCreateDescriptorSetLayout(device, &setLayoutInfo, nullptr, made.descriptorSetLayout.Put(device)) !=
        VK_SUCCESS) {
        made.descriptorSetLayout.Forget();
        return CaptureStatus::Failed("[Recorder] [NV12] ERROR: vkCreateDescriptorSetLayout failed\n");
    }

    const VkDescriptorSetLayout setLayout = made.descriptorSetLayout;
    VkPipelineLayoutCreateInfo pipelineLayoutInfo{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    // The source's channel order (see RecordConversion).
    const VkPushConstantRange order{VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof(std::uint32_t)};
    pipelineLayoutInfo.setLayoutCount = 1;
    pipelineLayoutInfo.pSetLayouts = &setLayout;
    pipelineLayoutInfo.pushConstantRangeCount = 1;
    pipelineLayoutInfo.pPushConstantRanges = &order;
    if (vkCreatePipelineLayout(device, &pipelineLayoutInfo, nullptr, made.pipelineLayout.Put(device)) != VK_SUCCESS) {
        made.pipelineLayout.Forget();
        return CaptureStatus::Failed("[Recorder] [NV12] ERROR: vkCreatePipelineLayout failed\n");
    }

    VkComputePipelineCreateInfo pipelineInfo{VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO};
    pipelineInfo.stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    pipelineInfo.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
    pipelineInfo.stage.module = shader;
    // Must match the entry point name in the SPIR-V.
    pipelineInfo.stage.pName = "main";
    pipelineInfo.layout = made.pipelineLayout;
    pipelineInfo.basePipelineHandle = VK_NULL_HANDLE;
    pipelineInfo.basePipelineIndex = 0;
    if (vkCreateComputePipelines(device, VK_NULL_HANDLE, 1, &pipelineInfo, nullptr, made.pipeline.Put(device)) !=
        VK_SUCCESS) {
        made.pipeline.Forget();
        return CaptureStatus::Failed("[Recorder] [NV12] ERROR: vkCreateComputePipelines failed\n");
    }
    return {};
}

CaptureStatus Nv12Converter::CreateDescriptorSet(VkDevice device, BuiltObjects& made)
{
    // Sets are never freed one by one: the pool goes with the converter.
    VkDescriptorPoolSize poolSize{VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 3};
    VkDescriptorPoolCreateInfo descriptorPoolInfo{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
    // The pool holds exactly one set of three storage images, so allocating a second set from it
    // would fail.
    descriptorPoolInfo.maxSets = 1;
    descriptorPoolInfo.poolSizeCount = 1;
    descriptorPoolInfo.pPoolSizes = &poolSize;
    if (vkCreateDescriptorPool(device, &descriptorPoolInfo, nullptr, made.descriptorPool.Put(device)) != VK_SUCCESS) {
        made.descriptorPool.Forget();
        return CaptureStatus::Failed("[Recorder] [NV12] ERROR: vkCreateDescriptorPool failed\n");
    }

    const VkDescriptorSetLayout setLayout = made.descriptorSetLayout;
    VkDescriptorSetAllocateInfo setInfo{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
    setInfo.descriptorPool = made.descriptorPool;
    setInfo.descriptorSetCount = 1;
    setInfo.pSetLayouts = &setLayout;
    if (vkAllocateDescriptorSets(device, &setInfo, &made.descriptorSet) != VK_SUCCESS) {
        // The set is a plain handle, not an owner, so only the handle is cleared; it would go with
        // its pool anyway.
        made.descriptorSet = VK_NULL_HANDLE;
        return CaptureStatus::Failed("[Recorder] [NV12] ERROR: vkAllocateDescriptorSets failed\n");
    }
    return {};
}

CaptureStatus Nv12Converter::GetPlaneViews(AVVkFrame* frame, PlaneViews& views)
{
    // Cleared first, so every failure path leaves null views.
    views = {};
    std::unordered_map<VkImage, OwnedPlaneViews>& planeViews = intermediate->planeViews;
    // Views are cached by the frame's first image, so each image gets its views made once and
    // reused after that.
    if (auto cached = planeViews.find(frame->img[0]); cached != planeViews.end()) {
        views = {cached->second.y, cached->second.uv};
        return {};
    }

    const VkDevice device = GameDevice();
    // A null second image means both planes share one multi-planar image, addressed by plane
    // aspect. Otherwise each plane is its own image, addressed by the color aspect.
    const bool onePlanarImage = frame->img[1] == VK_NULL_HANDLE;

    VkImageViewCreateInfo viewInfo{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    viewInfo.viewType = VK_IMAGE_VIEW_TYPE_2D;
    viewInfo.components = {VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY,
                           VK_COMPONENT_SWIZZLE_IDENTITY};
    // Mip level 0 and array layer 0 only; the aspect is set for each view below.
    viewInfo.subresourceRange = {0, 0, 1, 0, 1};

    OwnedPlaneViews made;
    viewInfo.image = frame->img[0];
    // Luma is one 8-bit channel per pixel.
    viewInfo.format = VK_FORMAT_R8_UNORM;
    viewInfo.subresourceRange.aspectMask = onePlanarImage ? VK_IMAGE_ASPECT_PLANE_0_BIT : VK_IMAGE_ASPECT_COLOR_BIT;
    if (vkCreateImageView(device, &viewInfo, nullptr, made.y.Put(device)) != VK_SUCCESS) {
        made.y.Forget();
        return CaptureStatus::Failed("[Recorder] [NV12] ERROR: failed to create Y plane view (multiplane=%d)\n",
                                     onePlanarImage ? 1 : 0);
    }

    viewInfo.image = onePlanarImage ? frame->img[0] : frame->img[1];
    // Chroma is two interleaved 8-bit channels, U and V, per sample.
    viewInfo.format = VK_FORMAT_R8G8_UNORM;
    viewInfo.subresourceRange.aspectMask = onePlanarImage ? VK_IMAGE_ASPECT_PLANE_1_BIT : VK_IMAGE_ASPECT_COLOR_BIT;
    if (vkCreateImageView(device, &viewInfo, nullptr, made.uv.Put(device)) != VK_SUCCESS) {
        made.uv.Forget();
        // The luma view goes with `made`.
        return CaptureStatus::Failed("[Recorder] [NV12] ERROR: failed to create UV plane view (multiplane=%d)\n",
                                     onePlanarImage ? 1 : 0);
    }

    views = {made.y, made.uv};
    // Ownership moves into the cache under img[0], the same key the lookup above uses.
    planeViews.emplace(frame->img[0], std::move(made));
    return {};
}

CaptureStatus Nv12Converter::BindPlanes()
{
    PlaneViews views;
    // The views come first, so a new image gets its views even when the set is already written.
    if (CaptureStatus status = GetPlaneViews(Planes(), views); !status.Ok()) return status;
    // Every conversion uses the same images; the set is written again only after they were made anew,
    // which waited for every conversion, so no submitted one uses it meanwhile.
    if (intermediate->descriptorSetWritten) return {};
    const VkDescriptorSet set = built->descriptorSet;
    // Same order as bindings 0 to 2 in CreatePipeline; the writes point into this array, which
    // lives through the update call.
    const std::array images{StorageImage(intermediate->view), StorageImage(views.y), StorageImage(views.uv)};
    const std::array writes{StorageImageWrite(set, 0, &images[0]), StorageImageWrite(set, 1, &images[1]),
                            StorageImageWrite(set, 2, &images[2])};
    vkUpdateDescriptorSets(GameDevice(), static_cast<std::uint32_t>(writes.size()), writes.data(), 0, nullptr);
    intermediate->descriptorSetWritten = true;
    return {};
}

void Nv12Converter::DestroyPlaneViews()
{
    // Before any intermediate exists there is nothing to clear.
    if (!intermediate) return;
    intermediate->planeViews.clear();
    // The set still names the destroyed views, so the next BindPlanes must write it again.
    intermediate->descriptorSetWritten = false;
}

void Nv12Converter::Destroy()
{
    // Nothing of the converter's may be on the GPU when its objects go.
    WaitForConversion();
    intermediate.reset();  // first (see the members' declaration)
    // The pipeline, pools, fences and command buffers go only after the intermediate.
    built.reset();
    ready = false;
    // Clearing the failure lets the next Init try again from scratch.
    failure = {};
    multiplane = false;
}

// First pass: the lowest type allowed by typeBits that is device local. Second pass: any allowed
// type. Example: typeBits 0b0110 with type 1 host-only and type 2 device local gives 2. With no
// bit set, the result is 0.
std::uint32_t FindMemoryType(const VkPhysicalDeviceMemoryProperties& properties, std::uint32_t typeBits)
{
    for (std::uint32_t i = 0; i < properties.memoryTypeCount; ++i) {
        // Bit i of typeBits marks memory type i as allowed.
        if ((typeBits & (1u << i)) != 0 &&
            (properties.memoryTypes[i].propertyFlags & VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT) != 0)
            return i;
    }
    for (std::uint32_t i = 0; i < properties.memoryTypeCount; ++i) {
        if ((typeBits & (1u << i)) != 0) return i;
    }
    return 0;
}

// UINT32_MAX when no allowed type is host visible, so the caller must check for it. Example:
// allowed types 0 (visible) and 3 (visible and cached) give 3 on the first pass.
std::uint32_t FindReadbackMemoryType(const VkPhysicalDeviceMemoryProperties& properties, std::uint32_t typeBits)
{
    // Reading uncached memory from the CPU is many times slower, so cached memory wins when there is any.
    const VkMemoryPropertyFlags preferences[] = {
        VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_CACHED_BIT,
        VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT,
    };
    for (VkMemoryPropertyFlags wanted : preferences) {
        for (std::uint32_t i = 0; i < properties.memoryTypeCount; ++i) {
            // The equality requires every wanted flag to be present, not just one of them.
            if ((typeBits & (1u << i)) != 0 && (properties.memoryTypes[i].propertyFlags & wanted) == wanted) return i;
        }
    }
    return UINT32_MAX;
}

}  // namespace kv::capture
