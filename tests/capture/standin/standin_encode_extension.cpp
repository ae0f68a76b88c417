// Test builds only: the GPU here has no Vulkan video encode, so the device probe is told that it has
// the H.264 encode extension. Only the listing changes; nothing ever enables the extension, since the
// encoding itself is done by the software stand-in (standin_encoder.cpp).
#include <vulkan/vulkan.h>

#include <algorithm>
#include <cstring>
#include <vector>

extern "C" VKAPI_ATTR VkResult VKAPI_CALL __real_vkEnumerateDeviceExtensionProperties(
    VkPhysicalDevice device, const char* layerName, uint32_t* count, VkExtensionProperties* properties);

namespace {

VkExtensionProperties EncodeExtension()
{
    VkExtensionProperties extension{};
    std::strncpy(extension.extensionName, VK_KHR_VIDEO_ENCODE_H264_EXTENSION_NAME, VK_MAX_EXTENSION_NAME_SIZE - 1);
    extension.specVersion = VK_KHR_VIDEO_ENCODE_H264_SPEC_VERSION;
    return extension;
}

}  // namespace

extern "C" VKAPI_ATTR VkResult VKAPI_CALL __wrap_vkEnumerateDeviceExtensionProperties(VkPhysicalDevice device,
                                                                                      const char* layerName,
                                                                                      uint32_t* count,
                                                                                      VkExtensionProperties* properties)
{
    // Extensions of a named layer are the layer's business, not the GPU's.
    if (layerName) return __real_vkEnumerateDeviceExtensionProperties(device, layerName, count, properties);

    uint32_t driverCount = 0;
    VkResult result = __real_vkEnumerateDeviceExtensionProperties(device, nullptr, &driverCount, nullptr);
    if (result != VK_SUCCESS) return result;
    std::vector<VkExtensionProperties> all(driverCount);
    result = __real_vkEnumerateDeviceExtensionProperties(device, nullptr, &driverCount, all.data());
    if (result != VK_SUCCESS && result != VK_INCOMPLETE) return result;
    all.resize(driverCount);
    const VkExtensionProperties encode = EncodeExtension();
    const bool listed = std::any_of(all.begin(), all.end(), [&](const VkExtensionProperties& e) {
        return std::strcmp(e.extensionName, encode.extensionName) == 0;
    });
    if (!listed) all.push_back(encode);

    const auto total = static_cast<uint32_t>(all.size());
    if (!properties) {
        *count = total;
        return VK_SUCCESS;
    }
    const uint32_t written = std::min(*count, total);
    std::copy_n(all.begin(), written, properties);
    *count = written;
    return written < total ? VK_INCOMPLETE : VK_SUCCESS;
}
