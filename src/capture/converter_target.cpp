/*
 * Decides where the capture's conversion runs on the game's device and whether it can run there.
 * The GPU's name, memory properties and queue families come from the facts DeviceWatch holds for
 * the device, or from the probed GPU when it holds none. A family out of range or without graphics
 * and compute is refused. CheckMemoryTypes then tests, with a small image and buffer made on the
 * device, that its memory types match those properties and include one for readback.
 * AssumptionNote turns what had to be assumed into a console line.
 */
#include "capture/converter_target.h"

#include <cstdio>

#include "capture/nv12_converter.h"
#include "capture/vulkan_handle.h"

namespace kv::capture {

namespace {

// The family the game presents from: the present queue's, when its retrieval was seen; else the only
// family the device has queues of; else the first of them that can run the conversion, assumed. Without
// the device's facts, the probed GPU's first graphics family, assumed.
void ChooseFamily(const std::optional<GameDeviceFacts>& facts, std::optional<std::uint32_t> learnt,
                  const ProbedGpu& probed, ConverterTarget* target)
{
    // Cleared first, since the target may hold an earlier choice; only the fallback below sets it.
    target->familyAssumed = false;
    if (learnt) {
        target->queueFamily = static_cast<std::int32_t>(*learnt);
        return;
    }
    if (facts && facts->requestedFamilies.size() == 1) {
        target->queueFamily = static_cast<std::int32_t>(facts->requestedFamilies.front());
        return;
    }
    // From here the family is a guess: the probed GPU's graphics family stands when there are no
    // facts or no requested family has graphics.
    target->familyAssumed = true;
    target->queueFamily = probed.graphicsQueueFamily;
    if (!facts) return;
    // Requested families are tried in their order; an index past the device's family list is
    // skipped, not read.
    for (std::uint32_t family : facts->requestedFamilies) {
        if (family < facts->families.size() && (facts->families[family].queueFlags & VK_QUEUE_GRAPHICS_BIT) != 0) {
            target->queueFamily = static_cast<std::int32_t>(family);
            return;
        }
    }
}

}  // namespace

CaptureStatus ChooseConverterTarget(const DeviceWatch& devices, VkDevice device, VkQueue presentQueue,
                                    const ProbedGpu& probed, ConverterTarget* target)
{
    const std::optional<GameDeviceFacts> facts = devices.Device(device);
    const std::optional<std::uint32_t> learnt =
        presentQueue != VK_NULL_HANDLE ? devices.QueueFamily(device, presentQueue) : std::nullopt;
    // Without facts for this device the whole target comes from the probed GPU, and AssumptionNote
    // then reports gpuAssumed ahead of familyAssumed.
    target->gpuAssumed = !facts;
    target->gpuName = facts ? facts->gpuName : probed.name;
    target->memory = facts ? facts->memory : probed.memory;
    ChooseFamily(facts, learnt, probed, target);

    const std::vector<VkQueueFamilyProperties>& families = facts ? facts->families : probed.families;
    const auto family = static_cast<std::uint32_t>(target->queueFamily);
    // queueFamily is signed: a negative value and one past the list both stop here, before
    // families is indexed.
    if (target->queueFamily < 0 || family >= families.size()) {
        return CaptureStatus::Failed("[Recorder] ERROR: cannot record: the game presents from queue family %d, which "
                                     "%s does not have (the game renders on another GPU)\n",
                                     target->queueFamily, target->gpuName.c_str());
    }
    // The conversion is a blit (graphics) and a compute pass, submitted to the present queue.
    const VkQueueFlags needed = VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT;
    if ((families[family].queueFlags & needed) != needed) {
        return CaptureStatus::Failed("[Recorder] ERROR: cannot record: the game presents from queue family %u of %s, "
                                     "which cannot run the capture's copy and compute pass\n",
                                     family, target->gpuName.c_str());
    }
    return {};
}

CaptureStatus CheckMemoryTypes(VkDevice device, const ConverterTarget& target)
{
    const std::uint32_t count = target.memory.memoryTypeCount;
    // The mask of memory type indices the target knows. For example, 3 types give 0b111. At 32 or
    // more the shift would overflow a 32-bit value, so all bits are set.
    const std::uint32_t known = count >= 32 ? ~0u : (1u << count) - 1u;

    VkImageCreateInfo imageInfo{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
    imageInfo.imageType = VK_IMAGE_TYPE_2D;
    imageInfo.format = VK_FORMAT_R8G8B8A8_UNORM;
    imageInfo.extent = {16, 16, 1};
    imageInfo.mipLevels = 1;
    imageInfo.arrayLayers = 1;
    imageInfo.samples = VK_SAMPLE_COUNT_1_BIT;
    imageInfo.tiling = VK_IMAGE_TILING_OPTIMAL;
    imageInfo.usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_STORAGE_BIT;
    imageInfo.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    imageInfo.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    OwnedImage image;
    // An image that cannot be made here shows nothing; the converter's own will report its failure.
    if (vkCreateImage(device, &imageInfo, nullptr, image.Put(device)) != VK_SUCCESS) {
        image.Forget();
        return {};
    }
    VkMemoryRequirements imageNeeds;
    vkGetImageMemoryRequirements(device, image, &imageNeeds);
    // A bit outside the known mask is a memory type these properties do not list, so they describe
    // another GPU; no bit inside means none of the known types fits.
    if ((imageNeeds.memoryTypeBits & ~known) != 0 || (imageNeeds.memoryTypeBits & known) == 0) {
        return CaptureStatus::Failed("[Recorder] ERROR: cannot record: the game's Vulkan device uses memory types "
                                     "that %s does not have (the game renders on another GPU)\n",
                                     target.gpuName.c_str());
    }

    VkBufferCreateInfo bufferInfo{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    // A small transfer-destination buffer stands for the readback buffers. FindReadbackMemoryType
    // answers UINT32_MAX when none of its allowed types is usable for reading back.
    bufferInfo.size = 4096;
    bufferInfo.usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    bufferInfo.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    OwnedBuffer buffer;
    if (vkCreateBuffer(device, &bufferInfo, nullptr, buffer.Put(device)) != VK_SUCCESS) {
        buffer.Forget();
        return {};
    }
    VkMemoryRequirements bufferNeeds;
    vkGetBufferMemoryRequirements(device, buffer, &bufferNeeds);
    if (FindReadbackMemoryType(target.memory, bufferNeeds.memoryTypeBits) == UINT32_MAX) {
        return CaptureStatus::Failed("[Recorder] ERROR: cannot record: %s has no host-visible memory type for the "
                                     "game's device to read captured frames back through\n",
                                     target.gpuName.c_str());
    }
    return {};
}

std::optional<std::string> AssumptionNote(const ConverterTarget& target)
{
    // snprintf cuts a longer line at the buffer's end rather than writing past it; returning
    // converts the array into the optional's string.
    char line[512];
    if (target.gpuAssumed) {
        std::snprintf(line, sizeof line,
                      "[Recorder] The game's Vulkan device was made before the recorder loaded: recording on the "
                      "assumption that it is on %s and presents from queue family %d\n",
                      target.gpuName.c_str(), target.queueFamily);
        return line;
    }
    if (target.familyAssumed) {
        std::snprintf(line, sizeof line,
                      "[Recorder] Recording on the assumption that the game presents from queue family %d of %s\n",
                      target.queueFamily, target.gpuName.c_str());
        return line;
    }
    return std::nullopt;
}

}  // namespace kv::capture
