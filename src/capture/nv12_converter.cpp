// The converter's pipeline objects, its plane-view cache and its teardown.
#include "capture/nv12_converter.h"

#include <utility>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/hwcontext_vulkan.h>
}

#include "capture/nv12_spirv.h"
#include "tier0/dbg.h"

VkDevice Nv12Converter::GameDevice() const
{
    return capture.gameDevice ? capture.gameDevice->load() : VK_NULL_HANDLE;
}

Nv12Converter& Nv12Converter::operator=(Nv12Converter&& other) noexcept
{
    ready = other.ready;
    failed = other.failed;
    commandPool = other.commandPool;
    commandBuffer = other.commandBuffer;
    fence = other.fence;
    pendingFrame = other.pendingFrame;
    pendingPts = other.pendingPts;
    pendingDuration = other.pendingDuration;
    descriptorSetLayout = other.descriptorSetLayout;
    pipelineLayout = other.pipelineLayout;
    pipeline = other.pipeline;
    descriptorPool = other.descriptorPool;
    descriptorSet = other.descriptorSet;
    intermediateImage = other.intermediateImage;
    intermediateMemory = other.intermediateMemory;
    intermediateView = other.intermediateView;
    intermediateWidth = other.intermediateWidth;
    intermediateHeight = other.intermediateHeight;
    intermediateInitialized = other.intermediateInitialized;
    multiplane = other.multiplane;
    targetFrame = other.targetFrame;
    readbackBuffer = other.readbackBuffer;
    readbackMemory = other.readbackMemory;
    readbackData = other.readbackData;
    readbackCoherent = other.readbackCoherent;
    uploadFrame = other.uploadFrame;
    conversionSubmitted = other.conversionSubmitted;
    sourceCopyImage = other.sourceCopyImage;
    sourceCopyMemory = other.sourceCopyMemory;
    sourceCopyFormat = other.sourceCopyFormat;
    sourceCopyWidth = other.sourceCopyWidth;
    sourceCopyHeight = other.sourceCopyHeight;
    if (this != &other) {
        planeViews.clear();
        planeViews.swap(other.planeViews);
    }
    return *this;
}

bool Nv12Converter::Init()
{
    if (ready) return true;
    if (failed) return false;

    const VkDevice device = GameDevice();
    VkShaderModule shader = VK_NULL_HANDLE;
    auto fail = [&](const char* message) {
        ConWarning("%s", message);
        if (shader != VK_NULL_HANDLE) vkDestroyShaderModule(device, shader, nullptr);
        failed = true;
        return false;
    };

    VkCommandPoolCreateInfo poolInfo{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    poolInfo.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    poolInfo.queueFamilyIndex = static_cast<std::uint32_t>(*capture.graphicsQueueFamily);
    if (vkCreateCommandPool(device, &poolInfo, nullptr, &commandPool) != VK_SUCCESS) {
        commandPool = VK_NULL_HANDLE;
        return fail("[Recorder] [NV12] ERROR: vkCreateCommandPool failed\n");
    }

    VkCommandBufferAllocateInfo bufferInfo{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    bufferInfo.commandPool = commandPool;
    bufferInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    bufferInfo.commandBufferCount = 1;
    if (vkAllocateCommandBuffers(device, &bufferInfo, &commandBuffer) != VK_SUCCESS) {
        commandBuffer = VK_NULL_HANDLE;
        return fail("[Recorder] [NV12] ERROR: vkAllocateCommandBuffers failed\n");
    }

    VkFenceCreateInfo fenceInfo{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    if (vkCreateFence(device, &fenceInfo, nullptr, &fence) != VK_SUCCESS) {
        fence = VK_NULL_HANDLE;
        return fail("[Recorder] [NV12] ERROR: vkCreateFence failed\n");
    }

    VkShaderModuleCreateInfo shaderInfo{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
    shaderInfo.codeSize = sizeof(kNv12ShaderSpirv);
    shaderInfo.pCode = kNv12ShaderSpirv;
    if (vkCreateShaderModule(device, &shaderInfo, nullptr, &shader) != VK_SUCCESS) {
        shader = VK_NULL_HANDLE;
        return fail("[Recorder] [NV12] ERROR: vkCreateShaderModule failed\n");
    }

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
    if (vkCreateDescriptorSetLayout(device, &setLayoutInfo, nullptr, &descriptorSetLayout) != VK_SUCCESS) {
        descriptorSetLayout = VK_NULL_HANDLE;
        return fail("[Recorder] [NV12] ERROR: vkCreateDescriptorSetLayout failed\n");
    }

    VkPipelineLayoutCreateInfo pipelineLayoutInfo{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    pipelineLayoutInfo.setLayoutCount = 1;
    pipelineLayoutInfo.pSetLayouts = &descriptorSetLayout;
    if (vkCreatePipelineLayout(device, &pipelineLayoutInfo, nullptr, &pipelineLayout) != VK_SUCCESS) {
        pipelineLayout = VK_NULL_HANDLE;
        return fail("[Recorder] [NV12] ERROR: vkCreatePipelineLayout failed\n");
    }

    VkComputePipelineCreateInfo pipelineInfo{VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO};
    pipelineInfo.stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    pipelineInfo.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
    pipelineInfo.stage.module = shader;
    pipelineInfo.stage.pName = "main";
    pipelineInfo.layout = pipelineLayout;
    pipelineInfo.basePipelineHandle = VK_NULL_HANDLE;
    pipelineInfo.basePipelineIndex = 0;
    if (vkCreateComputePipelines(device, VK_NULL_HANDLE, 1, &pipelineInfo, nullptr, &pipeline) != VK_SUCCESS) {
        pipeline = VK_NULL_HANDLE;
        return fail("[Recorder] [NV12] ERROR: vkCreateComputePipelines failed\n");
    }

    // Sets are never freed one by one: the pool goes with the converter.
    VkDescriptorPoolSize poolSize{VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 3};
    VkDescriptorPoolCreateInfo descriptorPoolInfo{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
    descriptorPoolInfo.maxSets = 1;
    descriptorPoolInfo.poolSizeCount = 1;
    descriptorPoolInfo.pPoolSizes = &poolSize;
    if (vkCreateDescriptorPool(device, &descriptorPoolInfo, nullptr, &descriptorPool) != VK_SUCCESS) {
        descriptorPool = VK_NULL_HANDLE;
        return fail("[Recorder] [NV12] ERROR: vkCreateDescriptorPool failed\n");
    }

    VkDescriptorSetAllocateInfo setInfo{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
    setInfo.descriptorPool = descriptorPool;
    setInfo.descriptorSetCount = 1;
    setInfo.pSetLayouts = &descriptorSetLayout;
    if (vkAllocateDescriptorSets(device, &setInfo, &descriptorSet) != VK_SUCCESS) {
        descriptorSet = VK_NULL_HANDLE;
        return fail("[Recorder] [NV12] ERROR: vkAllocateDescriptorSets failed\n");
    }

    vkDestroyShaderModule(device, shader, nullptr);
    ready = true;
    return true;
}

PlaneViews Nv12Converter::GetPlaneViews(AVVkFrame* frame)
{
    if (auto cached = planeViews.find(frame->img[0]); cached != planeViews.end()) return cached->second;

    const VkDevice device = GameDevice();
    const bool onePlanarImage = frame->img[1] == VK_NULL_HANDLE;

    VkImageViewCreateInfo viewInfo{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    viewInfo.viewType = VK_IMAGE_VIEW_TYPE_2D;
    viewInfo.components = {VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY,
                           VK_COMPONENT_SWIZZLE_IDENTITY};
    viewInfo.subresourceRange = {0, 0, 1, 0, 1};

    PlaneViews views;
    viewInfo.image = frame->img[0];
    viewInfo.format = VK_FORMAT_R8_UNORM;
    viewInfo.subresourceRange.aspectMask = onePlanarImage ? VK_IMAGE_ASPECT_PLANE_0_BIT : VK_IMAGE_ASPECT_COLOR_BIT;
    if (vkCreateImageView(device, &viewInfo, nullptr, &views.y) != VK_SUCCESS) {
        ConWarning("[Recorder] [NV12] ERROR: failed to create Y plane view (multiplane=%d)\n", onePlanarImage ? 1 : 0);
        return {};
    }

    viewInfo.image = onePlanarImage ? frame->img[0] : frame->img[1];
    viewInfo.format = VK_FORMAT_R8G8_UNORM;
    viewInfo.subresourceRange.aspectMask = onePlanarImage ? VK_IMAGE_ASPECT_PLANE_1_BIT : VK_IMAGE_ASPECT_COLOR_BIT;
    if (vkCreateImageView(device, &viewInfo, nullptr, &views.uv) != VK_SUCCESS) {
        ConWarning("[Recorder] [NV12] ERROR: failed to create UV plane view (multiplane=%d)\n", onePlanarImage ? 1 : 0);
        vkDestroyImageView(device, views.y, nullptr);
        return {};
    }

    planeViews.emplace(frame->img[0], views);
    return views;
}

void Nv12Converter::DestroyPlaneViews()
{
    if (const VkDevice device = GameDevice(); device != VK_NULL_HANDLE) {
        for (const auto& [image, views] : planeViews) {
            if (views.y != VK_NULL_HANDLE) vkDestroyImageView(device, views.y, nullptr);
            if (views.uv != VK_NULL_HANDLE) vkDestroyImageView(device, views.uv, nullptr);
        }
    }
    planeViews.clear();
}

void Nv12Converter::Destroy()
{
    if (const VkDevice device = GameDevice(); device != VK_NULL_HANDLE) {
        DestroyPlaneViews();
        DestroyIntermediate();
        if (pipeline != VK_NULL_HANDLE) vkDestroyPipeline(device, pipeline, nullptr);
        if (pipelineLayout != VK_NULL_HANDLE) vkDestroyPipelineLayout(device, pipelineLayout, nullptr);
        if (descriptorPool != VK_NULL_HANDLE) vkDestroyDescriptorPool(device, descriptorPool, nullptr);
        if (descriptorSetLayout != VK_NULL_HANDLE) vkDestroyDescriptorSetLayout(device, descriptorSetLayout, nullptr);
        if (fence != VK_NULL_HANDLE) vkDestroyFence(device, fence, nullptr);
        if (commandPool != VK_NULL_HANDLE) vkDestroyCommandPool(device, commandPool, nullptr);
    }
    if (pendingFrame != nullptr) av_frame_free(&pendingFrame);
    // Without a device the planes' Vulkan objects are beyond reach, but their record is ours to free.
    delete targetFrame;
    av_frame_free(&uploadFrame);

    *this = Nv12Converter();
}

std::uint32_t FindMemoryType(const VkPhysicalDeviceMemoryProperties& properties, std::uint32_t typeBits)
{
    for (std::uint32_t i = 0; i < properties.memoryTypeCount; ++i) {
        if ((typeBits & (1u << i)) != 0 &&
            (properties.memoryTypes[i].propertyFlags & VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT) != 0)
            return i;
    }
    for (std::uint32_t i = 0; i < properties.memoryTypeCount; ++i) {
        if ((typeBits & (1u << i)) != 0) return i;
    }
    return 0;
}

std::uint32_t FindReadbackMemoryType(const VkPhysicalDeviceMemoryProperties& properties, std::uint32_t typeBits)
{
    // Reading uncached memory from the CPU is many times slower, so cached memory wins when there is any.
    const VkMemoryPropertyFlags preferences[] = {
        VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_CACHED_BIT,
        VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT,
    };
    for (VkMemoryPropertyFlags wanted : preferences) {
        for (std::uint32_t i = 0; i < properties.memoryTypeCount; ++i) {
            if ((typeBits & (1u << i)) != 0 && (properties.memoryTypes[i].propertyFlags & wanted) == wanted) return i;
        }
    }
    return UINT32_MAX;
}
