/*
 * Builds a Vulkan instance, debug messenger and device for capture tests, plus two helpers that
 * work on them. The constructor runs the steps in order and stops at the first failure, leaving
 * the reason in setupError_. CreateInstance chains the messenger info, and optionally
 * synchronisation validation, into instance creation; CreateDevice takes the first physical device
 * and its first queue family with graphics and compute. RunCommands submits one recorded batch and
 * waits; CreateHostBuffer makes a mapped host-visible buffer. Close, also run by the destructor,
 * waits for the device and then releases device, messenger and instance.
 */
#include "vulkan_test_device.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>

using kv::host::kValidationLayer;
using kv::host::kValidationLayerInInstance;

namespace {

#if defined(__SANITIZE_ADDRESS__)
// The loader unloads the layer and the driver with the last instance, and a leak report inside an
// unloaded library names no module, so its suppression (lsan_suppressions.txt) could not match. Keeping
// them loaded for the whole process keeps their names in the reports.
void KeepLayerAndDriverLoaded()
{
    // The static initialiser runs the dlopen calls once per process, however many devices are
    // made. RTLD_NODELETE keeps each library mapped even after the loader lets it go.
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

// Compares string contents, not pointers, since the same extension name can arrive from different
// storage.
bool Lists(const std::vector<const char*>& list, const char* name)
{
    return std::any_of(list.begin(), list.end(), [name](const char* entry) { return std::strcmp(entry, name) == 0; });
}

}  // namespace

VulkanTestDevice::VulkanTestDevice(const VulkanTestDeviceOptions& options)
{
    KeepLayerAndDriverLoaded();
    // Stops before vkCreateInstance, so a missing layer is reported as readable text rather than
    // as a bare result code.
    if (options.validation && kValidationLayerInInstance && !kv::host::ValidationLayerInstalled()) {
        setupError_ = "the Khronos validation layer is not installed";
        return;
    }
    // Each step returns early on failure, leaving setupError_ set and the later members null. A
    // test checks SetupError() before using the device.
    if (!CreateInstance(options)) return;
    if (options.validation &&
        !kv::host::CreateDebugMessenger(instance_.get(), kv::host::MessengerInfo(&validation_), &messenger_,
                                        &setupError_))
        return;
    // Its result is not needed here, because a failure is already recorded in setupError_.
    CreateDevice(options);
}

bool VulkanTestDevice::CreateInstance(const VulkanTestDeviceOptions& options)
{
    // Chained into the instance too, so that instance creation and destruction are checked as well.
    VkDebugUtilsMessengerCreateInfoEXT messengerInfo = kv::host::MessengerInfo(&validation_);
    const VkValidationFeatureEnableEXT syncValidationFeature =
        VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT;
    VkValidationFeaturesEXT features{VK_STRUCTURE_TYPE_VALIDATION_FEATURES_EXT};
    features.enabledValidationFeatureCount = 1;
    features.pEnabledValidationFeatures = &syncValidationFeature;
    // The chain runs from features to messengerInfo, so pointing pNext at features brings both
    // into instance creation.
    features.pNext = &messengerInfo;

    // Synchronisation validation needs the layer in the instance, so it is dropped when
    // kValidationLayerInInstance is false, even if the options ask for it.
    const bool syncValidation = options.validation && options.synchronizationValidation && kValidationLayerInInstance;
    std::vector<const char*> instanceExtensions = options.instanceExtensions;
    if (options.validation) instanceExtensions.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
    if (syncValidation) instanceExtensions.push_back(VK_EXT_VALIDATION_FEATURES_EXTENSION_NAME);
    // A device with swapchains needs the instance's surface extension, which that one requires.
    if (Lists(options.deviceExtensions, VK_KHR_SWAPCHAIN_EXTENSION_NAME) &&
        !Lists(instanceExtensions, VK_KHR_SURFACE_EXTENSION_NAME))
        instanceExtensions.push_back(VK_KHR_SURFACE_EXTENSION_NAME);

    VkApplicationInfo appInfo{VK_STRUCTURE_TYPE_APPLICATION_INFO};
    appInfo.pApplicationName = "kelvarin-tests";
    appInfo.apiVersion = options.apiVersion;
    VkInstanceCreateInfo instanceInfo{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
    // Without validation nothing is chained. With validation, features heads the chain only when
    // synchronisation validation is on; otherwise the messenger info is chained alone.
    if (options.validation) instanceInfo.pNext = syncValidation ? static_cast<const void*>(&features) : &messengerInfo;
    instanceInfo.pApplicationInfo = &appInfo;
    // ppEnabledLayerNames is set either way, but with a count of 0 none of it is read.
    instanceInfo.enabledLayerCount = options.validation && kValidationLayerInInstance ? 1 : 0;
    instanceInfo.ppEnabledLayerNames = &kValidationLayer;
    instanceInfo.enabledExtensionCount = static_cast<std::uint32_t>(instanceExtensions.size());
    instanceInfo.ppEnabledExtensionNames = instanceExtensions.data();
    VkInstance instance = VK_NULL_HANDLE;
    if (VkResult result = vkCreateInstance(&instanceInfo, nullptr, &instance); result != VK_SUCCESS) {
        setupError_ = "vkCreateInstance failed: " + std::to_string(result);
        return false;
    }
    instance_.reset(instance);
    return true;
}

bool VulkanTestDevice::CreateDevice(const VulkanTestDeviceOptions& options)
{
    std::uint32_t count = 0;
    // Two-call enumeration: the first call gets the count, the second the handles. With zero
    // devices, setup stops here.
    vkEnumeratePhysicalDevices(instance_.get(), &count, nullptr);
    if (count == 0) {
        setupError_ = "no Vulkan physical device";
        return false;
    }
    std::vector<VkPhysicalDevice> devices(count);
    vkEnumeratePhysicalDevices(instance_.get(), &count, devices.data());
    // The first device listed is used, with no ranking by type or features.
    physicalDevice_ = devices[0];
    vkGetPhysicalDeviceMemoryProperties(physicalDevice_, &memoryProperties_);

    vkGetPhysicalDeviceQueueFamilyProperties(physicalDevice_, &count, nullptr);
    std::vector<VkQueueFamilyProperties> families(count);
    vkGetPhysicalDeviceQueueFamilyProperties(physicalDevice_, &count, families.data());
    const VkQueueFlags wanted = VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT;
    // UINT32_MAX means none found. The loop stops at the first family that has both bits. For
    // example, with families [transfer, graphics+compute, graphics+compute] it picks index 1.
    queueFamily_ = UINT32_MAX;
    for (std::uint32_t i = 0; i < count && queueFamily_ == UINT32_MAX; ++i) {
        if ((families[i].queueFlags & wanted) == wanted) queueFamily_ = i;
    }
    if (queueFamily_ == UINT32_MAX) {
        setupError_ = "no queue family with graphics and compute";
        return false;
    }

    const float priority = 1.0f;
    VkDeviceQueueCreateInfo queueInfo{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
    queueInfo.queueFamilyIndex = queueFamily_;
    queueInfo.queueCount = 1;
    queueInfo.pQueuePriorities = &priority;
    VkDeviceCreateInfo deviceInfo{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
    deviceInfo.queueCreateInfoCount = 1;
    deviceInfo.pQueueCreateInfos = &queueInfo;
    deviceInfo.enabledExtensionCount = static_cast<std::uint32_t>(options.deviceExtensions.size());
    deviceInfo.ppEnabledExtensionNames = options.deviceExtensions.data();
    VkDevice device = VK_NULL_HANDLE;
    if (VkResult result = vkCreateDevice(physicalDevice_, &deviceInfo, nullptr, &device); result != VK_SUCCESS) {
        setupError_ = "vkCreateDevice failed: " + std::to_string(result);
        return false;
    }
    device_.reset(device);
    // The queue belongs to the device and is never destroyed on its own; Close only clears the
    // handle.
    vkGetDeviceQueue(device, queueFamily_, 0, &queue_);
    return true;
}

VulkanTestDevice::~VulkanTestDevice()
{
    Close();
}

void VulkanTestDevice::Close()
{
    // Waiting for idle first means nothing is in flight when the device goes. The resets then run
    // in the reverse order of creation: device, then messenger, then the instance both depend on.
    if (device_) vkDeviceWaitIdle(device_.get());
    queue_ = VK_NULL_HANDLE;
    device_.reset();
    messenger_.reset();
    instance_.reset();
}

void VulkanTestDevice::RunCommands(const std::function<void(VkCommandBuffer)>& record, VkSemaphore signalSemaphore)
{
    // A pool for this one batch: its command buffer goes with it.
    VkCommandPoolCreateInfo poolInfo{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    // The pool owner destroys the pool, and with it the command buffer, on every return path from
    // RunCommands.
    poolInfo.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
    poolInfo.queueFamilyIndex = queueFamily_;
    kv::vulkan::OwnedCommandPool pool;
    if (vkCreateCommandPool(Device(), &poolInfo, nullptr, pool.Put(Device())) != VK_SUCCESS) {
        // On failure the owner forgets its slot, the same pattern CreateHostBuffer uses, and the
        // batch is dropped before anything is recorded.
        pool.Forget();
        return;
    }
    VkCommandBufferAllocateInfo allocInfo{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    allocInfo.commandPool = pool;
    allocInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    allocInfo.commandBufferCount = 1;
    VkCommandBuffer commandBuffer = VK_NULL_HANDLE;
    // Returning here means record never runs, so a caller cannot count on its callback being
    // invoked.
    if (vkAllocateCommandBuffers(Device(), &allocInfo, &commandBuffer) != VK_SUCCESS) return;
    VkCommandBufferBeginInfo beginInfo{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    beginInfo.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    // The results of begin, end and submit are not checked. record still runs and the call returns
    // as usual, so any effect shows only in validation or in what the test reads back.
    vkBeginCommandBuffer(commandBuffer, &beginInfo);
    record(commandBuffer);
    vkEndCommandBuffer(commandBuffer);
    VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &commandBuffer;
    // signalSemaphore is a local parameter, so a pointer to it stays valid through vkQueueSubmit.
    if (signalSemaphore != VK_NULL_HANDLE) {
        submit.signalSemaphoreCount = 1;
        submit.pSignalSemaphores = &signalSemaphore;
    }
    vkQueueSubmit(queue_, 1, &submit, VK_NULL_HANDLE);
    // Waiting for the whole queue makes the call synchronous: once it returns the commands have
    // finished, and the pool can be destroyed along with its buffer.
    vkQueueWaitIdle(queue_);
}

VulkanTestDevice::HostBuffer VulkanTestDevice::CreateHostBuffer(VkDeviceSize size, VkBufferUsageFlags usage)
{
    const VkDevice device = Device();
    HostBuffer result;
    VkBufferCreateInfo bufferInfo{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    bufferInfo.size = size;
    bufferInfo.usage = usage;
    bufferInfo.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    // Every early return leaves data null, so a caller checks data before writing through it.
    if (vkCreateBuffer(device, &bufferInfo, nullptr, result.buffer.Put(device)) != VK_SUCCESS) {
        result.buffer.Forget();
        return result;
    }
    VkMemoryRequirements requirements;
    vkGetBufferMemoryRequirements(device, result.buffer, &requirements);
    const VkMemoryPropertyFlags wanted = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    VkMemoryAllocateInfo allocInfo{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    allocInfo.allocationSize = requirements.size;
    // Picks the lowest memory type that the buffer allows (bit i of memoryTypeBits) and that is
    // both host-visible and host-coherent. For example, bits 0b110, with type 1 device-local and
    // type 2 host-visible and coherent, give index 2. If none matches, memoryTypeIndex stays 0
    // from the value-initialised struct.
    for (std::uint32_t i = 0; i < memoryProperties_.memoryTypeCount; ++i) {
        if ((requirements.memoryTypeBits & (1u << i)) &&
            (memoryProperties_.memoryTypes[i].propertyFlags & wanted) == wanted) {
            allocInfo.memoryTypeIndex = i;
            break;
        }
    }
    if (vkAllocateMemory(device, &allocInfo, nullptr, result.memory.Put(device)) != VK_SUCCESS) {
        result.memory.Forget();
        return result;
    }
    // Offset 0 works because the allocation was sized from this buffer's requirements alone.
    vkBindBufferMemory(device, result.buffer, result.memory, 0);
    vkMapMemory(device, result.memory, 0, VK_WHOLE_SIZE, 0, &result.data);  // freeing the memory unmaps it
    return result;
}
