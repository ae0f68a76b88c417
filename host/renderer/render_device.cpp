#include "renderer/render_device.h"

#include <cstring>

#include "renderer/presentation_surface.h"

namespace kv::host {
namespace {

constexpr const char* kValidationLayer = "VK_LAYER_KHRONOS_validation";

VKAPI_ATTR VkBool32 VKAPI_CALL OnValidationMessage(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                                   VkDebugUtilsMessageTypeFlagsEXT,
                                                   const VkDebugUtilsMessengerCallbackDataEXT* data, void* log)
{
    static_cast<ValidationLog*>(log)->Add(severity, data && data->pMessage ? data->pMessage : "");
    return VK_FALSE;
}

VkDebugUtilsMessengerCreateInfoEXT MessengerInfo(ValidationLog* log)
{
    VkDebugUtilsMessengerCreateInfoEXT info{};
    info.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT;
    info.messageSeverity =
        VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
    info.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
        VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
    info.pfnUserCallback = &OnValidationMessage;
    info.pUserData = log;
    return info;
}

bool HasLayer(const char* name)
{
    std::uint32_t count = 0;
    vkEnumerateInstanceLayerProperties(&count, nullptr);
    std::vector<VkLayerProperties> layers(count);
    vkEnumerateInstanceLayerProperties(&count, layers.data());
    for (const VkLayerProperties& layer : layers) {
        if (std::strcmp(layer.layerName, name) == 0) return true;
    }
    return false;
}

bool Fail(std::string* error, const std::string& what)
{
    if (error) *error = what;
    return false;
}

}  // namespace

void ValidationLog::Add(VkDebugUtilsMessageSeverityFlagBitsEXT severity, const char* message)
{
    std::lock_guard lock(mutex_);
    if (severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT) {
        errors_.emplace_back(std::string("error: ") + message);
    } else {
        warnings_.emplace_back(std::string("warning: ") + message);
    }
}

std::vector<std::string> ValidationLog::Errors() const
{
    std::lock_guard lock(mutex_);
    return errors_;
}

std::vector<std::string> ValidationLog::Warnings() const
{
    std::lock_guard lock(mutex_);
    return warnings_;
}

std::unique_ptr<RenderDevice> RenderDevice::Create(bool validation, std::string* error)
{
    std::unique_ptr<RenderDevice> device(new RenderDevice);
    if (!device->Build(validation, error)) return nullptr;
    return device;
}

bool RenderDevice::Build(bool withValidation, std::string* error)
{
#ifdef _WIN32
    // Under Wine the layer runs beneath Wine's Vulkan, enabled from the Unix side (VK_INSTANCE_LAYERS),
    // where the instance cannot see it or ask for it: the instance only listens to what it reports.
    constexpr bool kLayerInInstance = false;
#else
    constexpr bool kLayerInInstance = true;
#endif
    if (kLayerInInstance && withValidation && !HasLayer(kValidationLayer))
        return Fail(error, "VK_LAYER_KHRONOS_validation is not installed");

    std::vector<const char*> extensions{VK_KHR_SURFACE_EXTENSION_NAME, PresentationSurfaceExtension()};
    std::vector<const char*> layers;
    VkDebugUtilsMessengerCreateInfoEXT messengerInfo = MessengerInfo(validation.get());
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
    if (withValidation && kLayerInInstance) {
        layers.push_back(kValidationLayer);
        extensions.push_back(VK_EXT_VALIDATION_FEATURES_EXTENSION_NAME);
    }

    VkApplicationInfo application{};

    application.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    application.pApplicationName = "kelvarin host";
    application.apiVersion = VK_API_VERSION_1_3;
    VkInstanceCreateInfo instanceInfo{};
    instanceInfo.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    if (withValidation) instanceInfo.pNext = kLayerInInstance ? static_cast<const void*>(&features) : &messengerInfo;
    instanceInfo.pApplicationInfo = &application;
    instanceInfo.enabledLayerCount = static_cast<std::uint32_t>(layers.size());
    instanceInfo.ppEnabledLayerNames = layers.data();
    instanceInfo.enabledExtensionCount = static_cast<std::uint32_t>(extensions.size());
    instanceInfo.ppEnabledExtensionNames = extensions.data();
    if (VkResult result = vkCreateInstance(&instanceInfo, nullptr, &instance); result != VK_SUCCESS) {
        instance = VK_NULL_HANDLE;
        return Fail(error, "vkCreateInstance failed: " + std::to_string(result));
    }
    if (withValidation) {
        const auto create = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
            vkGetInstanceProcAddr(instance, "vkCreateDebugUtilsMessengerEXT"));
        if (!create || create(instance, &messengerInfo, nullptr, &messenger_) != VK_SUCCESS) {
            return Fail(error, "vkCreateDebugUtilsMessengerEXT failed");
        }
    }

    surface = CreateSurface();
    if (surface == VK_NULL_HANDLE) return Fail(error, "cannot create the presentation surface");
    return ChooseGpuAndQueueFamily(error) && CreateLogicalDevice(error);
}

bool RenderDevice::ChooseGpuAndQueueFamily(std::string* error)
{
    // The same choice the capture's probe makes: the first discrete GPU, else the first one listed.
    std::uint32_t count = 0;
    vkEnumeratePhysicalDevices(instance, &count, nullptr);
    std::vector<VkPhysicalDevice> gpus(count);
    vkEnumeratePhysicalDevices(instance, &count, gpus.data());
    if (gpus.empty()) return Fail(error, "no Vulkan physical device");
    physicalDevice = gpus[0];
    for (VkPhysicalDevice gpu : gpus) {
        VkPhysicalDeviceProperties properties;
        vkGetPhysicalDeviceProperties(gpu, &properties);
        if (properties.deviceType == VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU) {
            physicalDevice = gpu;
            break;
        }
    }
    vkGetPhysicalDeviceMemoryProperties(physicalDevice, &memoryProperties);

    std::uint32_t familyCount = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(physicalDevice, &familyCount, nullptr);
    std::vector<VkQueueFamilyProperties> families(familyCount);
    vkGetPhysicalDeviceQueueFamilyProperties(physicalDevice, &familyCount, families.data());
    bool found = false;
    for (std::uint32_t i = 0; i < familyCount && !found; ++i) {
        VkBool32 presents = VK_FALSE;
        vkGetPhysicalDeviceSurfaceSupportKHR(physicalDevice, i, surface, &presents);
        if ((families[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) && presents) {
            queueFamily = i;
            found = true;
        }
    }
    if (!found) return Fail(error, "no graphics queue family that can present");
    return true;
}

bool RenderDevice::CreateLogicalDevice(std::string* error)
{
    // A game enables what its renderer uses; the capture's compute pass writes r8/rg8 storage images,
    // which needs this feature of the game's device.
    VkPhysicalDeviceFeatures supported;
    vkGetPhysicalDeviceFeatures(physicalDevice, &supported);
    VkPhysicalDeviceFeatures enabled{};
    enabled.shaderStorageImageExtendedFormats = supported.shaderStorageImageExtendedFormats;

    const float priority = 1.0f;
    VkDeviceQueueCreateInfo queueInfo{};
    queueInfo.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
    queueInfo.queueFamilyIndex = queueFamily;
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
    if (VkResult result = vkCreateDevice(physicalDevice, &deviceInfo, nullptr, &device); result != VK_SUCCESS) {
        device = VK_NULL_HANDLE;
        return Fail(error, "vkCreateDevice failed: " + std::to_string(result));
    }
    vkGetDeviceQueue(device, queueFamily, 0, &queue);
    return true;
}

bool RenderDevice::RecreateLogicalDevice(std::string* error)
{
    vkDestroyDevice(device, nullptr);
    device = VK_NULL_HANDLE;
    queue = VK_NULL_HANDLE;
    return CreateLogicalDevice(error);
}

VkSurfaceKHR RenderDevice::CreateSurface() const
{
    VkSurfaceKHR created = VK_NULL_HANDLE;
    if (!CreatePresentationSurface(instance, &created, nullptr)) return VK_NULL_HANDLE;
    return created;
}

RenderDevice::~RenderDevice()
{
    if (device) vkDestroyDevice(device, nullptr);
    if (surface) DestroyPresentationSurface(instance, surface);
    if (messenger_) {
        const auto destroy = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
            vkGetInstanceProcAddr(instance, "vkDestroyDebugUtilsMessengerEXT"));
        if (destroy) destroy(instance, messenger_, nullptr);
    }
    if (instance) vkDestroyInstance(instance, nullptr);
}

std::uint32_t RenderDevice::FindMemoryType(std::uint32_t typeBits, VkMemoryPropertyFlags flags) const
{
    for (std::uint32_t i = 0; i < memoryProperties.memoryTypeCount; ++i) {
        if ((typeBits & (1u << i)) && (memoryProperties.memoryTypes[i].propertyFlags & flags) == flags) return i;
    }
    return UINT32_MAX;
}

}  // namespace kv::host
