#pragma once
// A host-visible buffer the renderer writes a frame's pattern into and copies to the swapchain images
// from; mapped for as long as it lives.
#include <cstdint>
#include <memory>
#include <string>

#include <vulkan/vulkan.h>

#include "renderer/render_device.h"
#include "vulkan_owners/owned_objects.h"

namespace kv::host {

class StagingBuffer {
public:
    // Null with `error` set on failure.
    static std::unique_ptr<StagingBuffer> Create(const RenderDevice& device, VkDeviceSize size, std::string* error);
    StagingBuffer(const StagingBuffer&) = delete;
    StagingBuffer& operator=(const StagingBuffer&) = delete;

    VkBuffer Buffer() const { return buffer_; }
    VkDeviceSize Size() const { return size_; }
    std::uint8_t* Data() const { return data_; }

private:
    StagingBuffer() = default;
    bool Build(const RenderDevice& device, VkDeviceSize size, std::string* error);

    kv::vulkan::OwnedMemory memory_;  // declared first: outlives the buffer bound to it
    kv::vulkan::OwnedBuffer buffer_;
    VkDeviceSize size_ = 0;
    std::uint8_t* data_ = nullptr;  // the mapping, which freeing the memory ends
};

}  // namespace kv::host
