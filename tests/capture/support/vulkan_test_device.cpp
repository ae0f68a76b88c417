#include "vulkan_test_device.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr const char* kValidationLayer = "VK_LAYER_KHRONOS_validation";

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

#if defined(__SANITIZE_ADDRESS__)
// The loader unloads the layer and the driver with the last instance, and a leak report inside an
// unloaded library names no module, so its suppression (lsan_suppressions.txt) could not match. Keeping
// them loaded for the whole process keeps their names in the reports.
void KeepLayerAndDriverLoaded()
{
    static const bool kept = [] {
        for (const char* library : {"libVkLayer_khronos_validation.so", "libvulkan_lvp.so"})
            dlopen(library, RTLD_NOW | RTLD_NODELETE);
        return true;
    }();
    (void)kept;
}
#else
void KeepLayerAndDriverLoaded() {}
#endif

#ifdef _WIN32
// Under Wine the layer runs beneath the Windows loader, enabled from the Unix side (VK_INSTANCE_LAYERS):
// the Windows side neither lists nor enables it, yet its findings still reach the messenger.
constexpr bool kLayerEnabledBeneath = true;
#else
constexpr bool kLayerEnabledBeneath = false;
#endif

}  // namespace

VkBool32 VulkanTestDevice::OnMessage(VkDebugUtilsMessageSeverityFlagBitsEXT severity, VkDebugUtilsMessageTypeFlagsEXT,
                                     const VkDebugUtilsMessengerCallbackDataEXT* data, void* self)
{
    auto* testDevice = static_cast<VulkanTestDevice*>(self);
    std::string text = data->pMessageIdName != nullptr ? data->pMessageIdName : "";
    text += ": ";
    text += data->pMessage != nullptr ? data->pMessage : "";
    std::lock_guard lock(testDevice->messagesMutex_);
    if (severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT)
        testDevice->errors_.push_back(std::move(text));
    else if (severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT)
        testDevice->warnings_.push_back(std::move(text));
    return VK_FALSE;  // the call goes on as it would without the layer
}

VulkanTestDevice::VulkanTestDevice(const VulkanTestDeviceOptions& options)
{
    KeepLayerAndDriverLoaded();
    if (options.validation && !kLayerEnabledBeneath && !HasLayer(kValidationLayer)) {
        setupError_ = "the Khronos validation layer is not installed";
        return;
    }

    // Chained into the instance too, so that instance creation and destruction are checked as well.
    VkDebugUtilsMessengerCreateInfoEXT messengerInfo{VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT};
    messengerInfo.messageSeverity =
        VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
    messengerInfo.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT |
        VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
    messengerInfo.pfnUserCallback = &VulkanTestDevice::OnMessage;
    messengerInfo.pUserData = this;

    const VkValidationFeatureEnableEXT syncValidationFeature =
        VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT;
    VkValidationFeaturesEXT features{VK_STRUCTURE_TYPE_VALIDATION_FEATURES_EXT};
    features.enabledValidationFeatureCount = 1;
    features.pEnabledValidationFeatures = &syncValidationFeature;
    features.pNext = &messengerInfo;

    const bool syncValidation = options.validation && options.synchronizationValidation && !kLayerEnabledBeneath;
    std::vector<const char*> instanceExtensions = options.instanceExtensions;
    if (options.validation) instanceExtensions.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
    if (syncValidation) instanceExtensions.push_back(VK_EXT_VALIDATION_FEATURES_EXTENSION_NAME);
    // A device with swapchains needs the instance's surface extension, which that one requires.
    const auto lists = [](const std::vector<const char*>& list, const char* name) {
        return std::any_of(list.begin(), list.end(),
                           [name](const char* entry) { return std::strcmp(entry, name) == 0; });
    };
    if (lists(options.deviceExtensions, VK_KHR_SWAPCHAIN_EXTENSION_NAME) &&
        !lists(instanceExtensions, VK_KHR_SURFACE_EXTENSION_NAME))
        instanceExtensions.push_back(VK_KHR_SURFACE_EXTENSION_NAME);

    VkApplicationInfo appInfo{VK_STRUCTURE_TYPE_APPLICATION_INFO};
    appInfo.pApplicationName = "kelvarin-tests";
    appInfo.apiVersion = options.apiVersion;
    VkInstanceCreateInfo instanceInfo{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
    if (options.validation) instanceInfo.pNext = syncValidation ? static_cast<const void*>(&features) : &messengerInfo;
    instanceInfo.pApplicationInfo = &appInfo;
    instanceInfo.enabledLayerCount = options.validation && !kLayerEnabledBeneath ? 1 : 0;
    instanceInfo.ppEnabledLayerNames = &kValidationLayer;
    instanceInfo.enabledExtensionCount = static_cast<std::uint32_t>(instanceExtensions.size());
    instanceInfo.ppEnabledExtensionNames = instanceExtensions.data();
    if (VkResult result = vkCreateInstance(&instanceInfo, nullptr, &instance); result != VK_SUCCESS) {
        instance = VK_NULL_HANDLE;
        setupError_ = "vkCreateInstance failed: " + std::to_string(result);
        return;
    }

    if (options.validation) {
        auto createMessenger = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
            vkGetInstanceProcAddr(instance, "vkCreateDebugUtilsMessengerEXT"));
        if (createMessenger == nullptr ||
            createMessenger(instance, &messengerInfo, nullptr, &messenger_) != VK_SUCCESS) {
            setupError_ = "vkCreateDebugUtilsMessengerEXT failed";
            return;
        }
    }

    std::uint32_t count = 0;
    vkEnumeratePhysicalDevices(instance, &count, nullptr);
    if (count == 0) {
        setupError_ = "no Vulkan physical device";
        return;
    }
    std::vector<VkPhysicalDevice> devices(count);
    vkEnumeratePhysicalDevices(instance, &count, devices.data());
    physicalDevice = devices[0];
    vkGetPhysicalDeviceProperties(physicalDevice, &properties);
    vkGetPhysicalDeviceMemoryProperties(physicalDevice, &memoryProperties);

    vkGetPhysicalDeviceQueueFamilyProperties(physicalDevice, &count, nullptr);
    std::vector<VkQueueFamilyProperties> families(count);
    vkGetPhysicalDeviceQueueFamilyProperties(physicalDevice, &count, families.data());
    const VkQueueFlags wanted = VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT;
    queueFamily = UINT32_MAX;
    for (std::uint32_t i = 0; i < count && queueFamily == UINT32_MAX; ++i) {
        if ((families[i].queueFlags & wanted) == wanted) queueFamily = i;
    }
    if (queueFamily == UINT32_MAX) {
        setupError_ = "no queue family with graphics and compute";
        return;
    }

    const float priority = 1.0f;
    VkDeviceQueueCreateInfo queueInfo{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
    queueInfo.queueFamilyIndex = queueFamily;
    queueInfo.queueCount = 1;
    queueInfo.pQueuePriorities = &priority;
    VkDeviceCreateInfo deviceInfo{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
    deviceInfo.queueCreateInfoCount = 1;
    deviceInfo.pQueueCreateInfos = &queueInfo;
    deviceInfo.enabledExtensionCount = static_cast<std::uint32_t>(options.deviceExtensions.size());
    deviceInfo.ppEnabledExtensionNames = options.deviceExtensions.data();
    if (VkResult result = vkCreateDevice(physicalDevice, &deviceInfo, nullptr, &device); result != VK_SUCCESS) {
        device = VK_NULL_HANDLE;
        setupError_ = "vkCreateDevice failed: " + std::to_string(result);
        return;
    }
    vkGetDeviceQueue(device, queueFamily, 0, &queue);

    VkCommandPoolCreateInfo poolInfo{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    poolInfo.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
    poolInfo.queueFamilyIndex = queueFamily;
    if (vkCreateCommandPool(device, &poolInfo, nullptr, &commandPool_) != VK_SUCCESS) {
        commandPool_ = VK_NULL_HANDLE;
        setupError_ = "vkCreateCommandPool failed";
    }
}

VulkanTestDevice::~VulkanTestDevice()
{
    Close();
}

void VulkanTestDevice::Close()
{
    if (device != VK_NULL_HANDLE) {
        vkDeviceWaitIdle(device);
        if (commandPool_ != VK_NULL_HANDLE) vkDestroyCommandPool(device, commandPool_, nullptr);
        vkDestroyDevice(device, nullptr);
    }
    if (messenger_ != VK_NULL_HANDLE) {
        auto destroyMessenger = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
            vkGetInstanceProcAddr(instance, "vkDestroyDebugUtilsMessengerEXT"));
        destroyMessenger(instance, messenger_, nullptr);
    }
    if (instance != VK_NULL_HANDLE) vkDestroyInstance(instance, nullptr);
    device = VK_NULL_HANDLE;
    commandPool_ = VK_NULL_HANDLE;
    messenger_ = VK_NULL_HANDLE;
    instance = VK_NULL_HANDLE;
    queue = VK_NULL_HANDLE;
}

std::vector<std::string> VulkanTestDevice::ValidationErrors() const
{
    std::lock_guard lock(messagesMutex_);
    return errors_;
}

std::vector<std::string> VulkanTestDevice::ValidationWarnings() const
{
    std::lock_guard lock(messagesMutex_);
    return warnings_;
}

void VulkanTestDevice::ClearValidationMessages()
{
    std::lock_guard lock(messagesMutex_);
    errors_.clear();
    warnings_.clear();
}

void VulkanTestDevice::RunCommands(const std::function<void(VkCommandBuffer)>& record, VkSemaphore signalSemaphore)
{
    VkCommandBufferAllocateInfo allocInfo{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    allocInfo.commandPool = commandPool_;
    allocInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    allocInfo.commandBufferCount = 1;
    VkCommandBuffer commandBuffer = VK_NULL_HANDLE;
    vkAllocateCommandBuffers(device, &allocInfo, &commandBuffer);
    VkCommandBufferBeginInfo beginInfo{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    beginInfo.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(commandBuffer, &beginInfo);
    record(commandBuffer);
    vkEndCommandBuffer(commandBuffer);
    VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &commandBuffer;
    if (signalSemaphore != VK_NULL_HANDLE) {
        submit.signalSemaphoreCount = 1;
        submit.pSignalSemaphores = &signalSemaphore;
    }
    vkQueueSubmit(queue, 1, &submit, VK_NULL_HANDLE);
    vkQueueWaitIdle(queue);
    vkFreeCommandBuffers(device, commandPool_, 1, &commandBuffer);
}

VulkanTestDevice::HostBuffer VulkanTestDevice::CreateHostBuffer(VkDeviceSize size, VkBufferUsageFlags usage)
{
    HostBuffer result;
    VkBufferCreateInfo bufferInfo{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    bufferInfo.size = size;
    bufferInfo.usage = usage;
    bufferInfo.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    vkCreateBuffer(device, &bufferInfo, nullptr, &result.buffer);
    VkMemoryRequirements requirements;
    vkGetBufferMemoryRequirements(device, result.buffer, &requirements);
    const VkMemoryPropertyFlags wanted = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    VkMemoryAllocateInfo allocInfo{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    allocInfo.allocationSize = requirements.size;
    for (std::uint32_t i = 0; i < memoryProperties.memoryTypeCount; ++i) {
        if ((requirements.memoryTypeBits & (1u << i)) &&
            (memoryProperties.memoryTypes[i].propertyFlags & wanted) == wanted) {
            allocInfo.memoryTypeIndex = i;
            break;
        }
    }
    vkAllocateMemory(device, &allocInfo, nullptr, &result.memory);
    vkBindBufferMemory(device, result.buffer, result.memory, 0);
    vkMapMemory(device, result.memory, 0, VK_WHOLE_SIZE, 0, &result.data);
    return result;
}

void VulkanTestDevice::DestroyHostBuffer(HostBuffer& buffer)
{
    if (buffer.buffer != VK_NULL_HANDLE) vkDestroyBuffer(device, buffer.buffer, nullptr);
    if (buffer.memory != VK_NULL_HANDLE) vkFreeMemory(device, buffer.memory, nullptr);  // unmaps implicitly
    buffer = {};
}
