#pragma once
// The capture's names for the Vulkan owner types, which live in kv::vulkan so that the test host's
// renderer holds its objects in the same ones.
#include "vulkan_owners/owned_objects.h"

namespace kv::capture {

using kv::vulkan::DeviceHandle;
using kv::vulkan::OwnedBuffer;
using kv::vulkan::OwnedCommandPool;
using kv::vulkan::OwnedDescriptorPool;
using kv::vulkan::OwnedDescriptorSetLayout;
using kv::vulkan::OwnedDevice;
using kv::vulkan::OwnedFence;
using kv::vulkan::OwnedImage;
using kv::vulkan::OwnedImageView;
using kv::vulkan::OwnedInstance;
using kv::vulkan::OwnedMemory;
using kv::vulkan::OwnedPipeline;
using kv::vulkan::OwnedPipelineLayout;
using kv::vulkan::OwnedSemaphore;
using kv::vulkan::OwnedShaderModule;

}  // namespace kv::capture
