/*
 * Builds the host's Vulkan objects in a fixed order: the instance (with a debug messenger, and the
 * validation layer and its features when asked), then the presentation surface, then a GPU and a
 * queue family able to draw and present to that surface, and finally the logical device with its
 * one queue. Build runs the steps in sequence and stops at the first failure, whose message Fail
 * writes into the optional error string. The surface must exist before the queue family is chosen,
 * since presentation support is asked of it. RecreateLogicalDevice repeats only the last step, on
 * the same GPU and family.
 */
#include "renderer/render_device.h"

#include <vector>

namespace kv::host {
namespace {

// Always returns false, so a failing step can write `return Fail(...)`; a null `error` just drops
// the message.
bool Fail(std::string* error, const std::string& what)
{
    if (error) *error = what;
    return false;
}

}  // namespace

std::unique_ptr<RenderDevice> RenderDevice::Create(bool validation, std::string* error)
{
    std::unique_ptr<RenderDevice> device(new RenderDevice);
    // On failure the half-built device is destroyed here, and its members' owners release whatever
    // was made, in reverse order.
    if (!device->Build(validation, error)) return nullptr;
    return device;
}

bool RenderDevice::Build(bool withValidation, std::string* error)
{
    if (!CreateInstance(withValidation, error)) return false;
    // The messenger is made only with validation and is set up from validation_'s log.
    if (withValidation && !CreateDebugMessenger(Instance(), MessengerInfo(validation_.get()), &messenger_, error))
        return false;
    if (!CreatePresentationSurface(Instance(), &surface_, error)) return false;
    return ChooseGpuAndQueueFamily(error) && CreateLogicalDevice(error);
}

bool RenderDevice::CreateInstance(bool withValidation, std::string* error)
{
    // When the layer is to be enabled by this instance, a missing layer is reported before
    // anything is created.
    if (kValidationLayerInInstance && withValidation && !ValidationLayerInstalled())
        return Fail(error, "VK_LAYER_KHRONOS_validation is not installed");

    std::vector<const char*> extensions{VK_KHR_SURFACE_EXTENSION_NAME, PresentationSurfaceExtension()};
    std::vector<const char*> layers;
    // This is also chained into the instance create info, so messages raised during
    // vkCreateInstance and vkDestroyInstance are reported too.
    VkDebugUtilsMessengerCreateInfoEXT messengerInfo = MessengerInfo(validation_.get());
    // The capture works beneath every layer, on the driver's own handles. With its handle wrapping on,
    // the layer would give the game other handles than the driver sees, so it is turned off; every
    // other check stays.
    const VkValidationFeatureDisableEXT disabled[] = {VK_VALIDATION_FEATURE_DISABLE_UNIQUE_HANDLES_EXT};
    VkValidationFeaturesEXT features{};
    features.sType = VK_STRUCTURE_TYPE_VALIDATION_FEATURES_EXT;
    features.disabledValidationFeatureCount = 1;
    features.pDisabledValidationFeatures = disabled;
    features.pNext = &messengerInfo;
    if (withValidation) extensions.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
    if (withValidation && kValidationLayerInInstance) {
        layers.push_back(kValidationLayer);
        extensions.push_back(VK_EXT_VALIDATION_FEATURES_EXTENSION_NAME);
    }

    VkApplicationInfo application{};
    application.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    application.pApplicationName = "kelvarin host";
    application.apiVersion = VK_API_VERSION_1_3;
    VkInstanceCreateInfo instanceInfo{};
    instanceInfo.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    // With the layer enabled here, the chain is features, then messenger. Otherwise only the
    // messenger is chained, because the features struct needs the validation features extension,
    // which is enabled only alongside the layer.
    if (withValidation)
        instanceInfo.pNext = kValidationLayerInInstance ? static_cast<const void*>(&features) : &messengerInfo;
    instanceInfo.pApplicationInfo = &application;
    instanceInfo.enabledLayerCount = static_cast<std::uint32_t>(layers.size());
    instanceInfo.ppEnabledLayerNames = layers.data();
    instanceInfo.enabledExtensionCount = static_cast<std::uint32_t>(extensions.size());
    instanceInfo.ppEnabledExtensionNames = extensions.data();
    VkInstance instance = VK_NULL_HANDLE;
    // The raw VkResult number is appended to the message.
    if (VkResult result = vkCreateInstance(&instanceInfo, nullptr, &instance); result != VK_SUCCESS)
        return Fail(error, "vkCreateInstance failed: " + std::to_string(result));
    instance_.reset(instance);
    return true;
}

bool RenderDevice::ChooseGpuAndQueueFamily(std::string* error)
{
    // The same choice the capture's probe makes: the first discrete GPU, else the first one listed.
    std::uint32_t count = 0;
    vkEnumeratePhysicalDevices(Instance(), &count, nullptr);
    std::vector<VkPhysicalDevice> gpus(count);
    vkEnumeratePhysicalDevices(Instance(), &count, gpus.data());
    // This is also reached when vkEnumeratePhysicalDevices reports zero devices, since the vector
    // then stays empty.
    if (gpus.empty()) return Fail(error, "no Vulkan physical device");
    gpu_ = gpus[0];
    for (VkPhysicalDevice gpu : gpus) {
        VkPhysicalDeviceProperties properties;
        vkGetPhysicalDeviceProperties(gpu, &properties);
        if (properties.deviceType == VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU) {
            gpu_ = gpu;
            break;
        }
    }
    // Cached for FindMemoryType.
    vkGetPhysicalDeviceMemoryProperties(gpu_, &memoryProperties_);

    std::uint32_t familyCount = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(gpu_, &familyCount, nullptr);
    std::vector<VkQueueFamilyProperties> families(familyCount);
    vkGetPhysicalDeviceQueueFamilyProperties(gpu_, &familyCount, families.data());
    // Takes the lowest index with graphics that can present to surface_. For example, with
    // families [transfer only, graphics and present], queueFamily_ becomes 1.
    for (std::uint32_t i = 0; i < familyCount; ++i) {
        VkBool32 presents = VK_FALSE;
        vkGetPhysicalDeviceSurfaceSupportKHR(gpu_, i, surface_, &presents);
        if ((families[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) && presents) {
            queueFamily_ = i;
            return true;
        }
    }
    return Fail(error, "no graphics queue family that can present");
}

bool RenderDevice::CreateLogicalDevice(std::string* error)
{
    // A game enables what its renderer uses; the capture's compute pass writes r8/rg8 storage images,
    // which needs this feature of the game's device.
    VkPhysicalDeviceFeatures supported;
    vkGetPhysicalDeviceFeatures(gpu_, &supported);
    VkPhysicalDeviceFeatures enabled{};
    // Copied from what the GPU supports, so it is requested only where available and stays
    // VK_FALSE elsewhere; every other feature is off.
    enabled.shaderStorageImageExtendedFormats = supported.shaderStorageImageExtendedFormats;

    const float priority = 1.0f;
    VkDeviceQueueCreateInfo queueInfo{};
    queueInfo.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
    queueInfo.queueFamilyIndex = queueFamily_;
    queueInfo.queueCount = 1;
    queueInfo.pQueuePriorities = &priority;
    const char* deviceExtensions[] = {VK_KHR_SWAPCHAIN_EXTENSION_NAME};
    VkDeviceCreateInfo deviceInfo{};
    deviceInfo.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
    deviceInfo.queueCreateInfoCount = 1;
    deviceInfo.pQueueCreateInfos = &queueInfo;
    deviceInfo.enabledExtensionCount = 1;
    deviceInfo.ppEnabledExtensionNames = deviceExtensions;
    deviceInfo.pEnabledFeatures = &enabled;
    VkDevice device = VK_NULL_HANDLE;
    if (VkResult result = vkCreateDevice(gpu_, &deviceInfo, nullptr, &device); result != VK_SUCCESS)
        return Fail(error, "vkCreateDevice failed: " + std::to_string(result));
    device_.reset(device);
    // Queue 0 of the chosen family, the only queue requested above.
    vkGetDeviceQueue(device, queueFamily_, 0, &queue_);
    return true;
}

bool RenderDevice::RecreateLogicalDevice(std::string* error)
{
    // The queue belongs to the old device, so it is cleared before the device goes; gpu_ and
    // queueFamily_ are kept for the new one.
    queue_ = VK_NULL_HANDLE;
    device_.reset();
    return CreateLogicalDevice(error);
}

bool RenderDevice::CreateSurface(OwnedPresentationSurface* surface, std::string* error) const
{
    // Registers another pumped window, like the main surface's, so FitPresentationSurface works on
    // it too.
    return CreatePresentationSurface(Instance(), surface, error);
}

std::uint32_t RenderDevice::FindMemoryType(std::uint32_t typeBits, VkMemoryPropertyFlags flags) const
{
    for (std::uint32_t i = 0; i < memoryProperties_.memoryTypeCount; ++i) {
        // Bit i of typeBits allows type i, and the lowest allowed type with every wanted flag
        // wins. For example, typeBits 0b0110 with HOST_VISIBLE, where type 1 lacks it and type 2
        // has it, gives 2; typeBits 0 gives UINT32_MAX.
        if ((typeBits & (1u << i)) && (memoryProperties_.memoryTypes[i].propertyFlags & flags) == flags) return i;
    }
    return UINT32_MAX;
}

}  // namespace kv::host
