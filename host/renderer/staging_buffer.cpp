/*
 * Makes a transfer-source buffer in host-visible, coherent memory and maps it whole for the
 * object's life. Create builds an empty object and runs Build, which creates the buffer, allocates
 * and binds its memory, then maps it; any failing step returns false with the call named in
 * `error`.
 */
#include "renderer/staging_buffer.h"

#include "renderer/vulkan_check.h"

namespace kv::host {

std::unique_ptr<StagingBuffer> StagingBuffer::Create(const RenderDevice& device, VkDeviceSize size, std::string* error)
{
    // The constructor is private, so the object is made with new here rather than
    // std::make_unique.
    std::unique_ptr<StagingBuffer> staging(new StagingBuffer);
    // On failure the unique_ptr deletes the half-built object, and its owner members release
    // whatever Build had made so far.
    if (!staging->Build(device, size, error)) return nullptr;
    return staging;
}

bool StagingBuffer::Build(const RenderDevice& renderDevice, VkDeviceSize size, std::string* error)
{
    const VkDevice device = renderDevice.Handle();
    VkBufferCreateInfo bufferInfo{};
    bufferInfo.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    bufferInfo.size = size;
    bufferInfo.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
    bufferInfo.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    if (!CheckCreated(vkCreateBuffer(device, &bufferInfo, nullptr, buffer_.Put(device)), buffer_, "vkCreateBuffer",
                      error)) {
        return false;
    }
    VkMemoryRequirements requirements;
    vkGetBufferMemoryRequirements(device, buffer_, &requirements);
    VkMemoryAllocateInfo allocateInfo{};
    allocateInfo.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    // The driver's required size can exceed the requested `size`; the allocation uses the
    // driver's, while size_ keeps the requested one.
    allocateInfo.allocationSize = requirements.size;
    allocateInfo.memoryTypeIndex = renderDevice.FindMemoryType(
        requirements.memoryTypeBits, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    if (!CheckCreated(vkAllocateMemory(device, &allocateInfo, nullptr, memory_.Put(device)), memory_,
                      "vkAllocateMemory", error)) {
        return false;
    }
    void* mapped = nullptr;
    // The memory is bound before it is mapped, and a failed bind skips the map; mapping
    // VK_WHOLE_SIZE from offset 0 covers the whole allocation, so data_ spans at least size_
    // bytes.
    if (!Check(vkBindBufferMemory(device, buffer_, memory_, 0), "vkBindBufferMemory", error) ||
        !Check(vkMapMemory(device, memory_, 0, VK_WHOLE_SIZE, 0, &mapped), "vkMapMemory", error)) {
        return false;
    }
    data_ = static_cast<std::uint8_t*>(mapped);
    // size_ and data_ are set only once every step succeeded.
    size_ = size;
    return true;
}

}  // namespace kv::host
