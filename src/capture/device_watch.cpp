/*
 * Records, from inside the detours, each Vulkan device the process creates and each queue it
 * retrieves, and answers the capture's lookups from two maps guarded by one mutex. OnCreateDevice
 * calls on to the original first, reads the GPU through the queries outside the lock, and then
 * stores the facts under the new handle. The queue detours store the device and family for each
 * queue handle. QueueFamily answers only for a queue retrieved from the device asked about, and
 * Forget empties both maps.
 */
#include "capture/device_watch.h"

#include <utility>

#include "capture/swapchain_watch.h"
#include "patch/detour_exit.h"

namespace kv::capture {

void DeviceWatch::InstallDetours(VkInstance probeInstance, VkDevice probeDevice)
{
    // Refusals are left unreported on purpose (see the declaration).
    const auto instanceLevel = [probeInstance](const char* name) {
        return reinterpret_cast<void*>(vkGetInstanceProcAddr(probeInstance, name));
    };
    // vkGetDeviceQueue and vkGetDeviceQueue2 are device-level functions, so they are asked of the
    // probe device; vkCreateDevice is instance-level, so it is asked of the probe instance.
    const auto deviceLevel = [probeDevice](const char* name) {
        return reinterpret_cast<void*>(vkGetDeviceProcAddr(probeDevice, name));
    };
    (void)kv::patch::InstallHook<CreateDeviceDetour>(createDeviceHook_, instanceLevel("vkCreateDevice"),
                                                     &DeviceWatch::OnCreateDevice, this);
    (void)kv::patch::InstallHook<GetDeviceQueueDetour>(getDeviceQueueHook_, deviceLevel("vkGetDeviceQueue"),
                                                       &DeviceWatch::OnGetDeviceQueue, this);
    (void)kv::patch::InstallHook<GetDeviceQueue2Detour>(getDeviceQueue2Hook_, deviceLevel("vkGetDeviceQueue2"),
                                                        &DeviceWatch::OnGetDeviceQueue2, this);
}

void DeviceWatch::DisableDetours()
{
    TakeOffDriverDetour(createDeviceHook_, "Vulkan's device creation");
    TakeOffDriverDetour(getDeviceQueueHook_, "Vulkan's queue retrieval");
    TakeOffDriverDetour(getDeviceQueue2Hook_, "Vulkan's queue retrieval (vkGetDeviceQueue2)");
}

void DeviceWatch::WaitForDetourCallsToLeave() const
{
    kv::patch::WaitForDetourCallsToLeave({&createDeviceHook_, &getDeviceQueueHook_, &getDeviceQueue2Hook_});
}

std::optional<GameDeviceFacts> DeviceWatch::Device(VkDevice device) const
{
    std::lock_guard lock(mutex_);
    const auto found = devices_.find(device);
    if (found == devices_.end()) return std::nullopt;
    // Returns a copy, so the caller reads the facts without the lock while a detour may replace
    // the entry.
    return found->second;
}

std::optional<std::uint32_t> DeviceWatch::QueueFamily(VkDevice device, VkQueue queue) const
{
    std::lock_guard lock(mutex_);
    const auto found = queues_.find(queue);
    // A queue entry recorded for another device is not an answer for this one, so a handle last
    // seen on some other device gives nullopt rather than that device's family.
    if (found == queues_.end() || found->second.device != device) return std::nullopt;
    return found->second.family;
}

void DeviceWatch::Forget()
{
    std::lock_guard lock(mutex_);
    devices_.clear();
    queues_.clear();
}

GameDeviceFacts DeviceWatch::ReadGpu(VkPhysicalDevice physicalDevice, const VkDeviceCreateInfo& createInfo) const
{
    GameDeviceFacts facts;
    VkPhysicalDeviceProperties properties;
    queries_.properties(physicalDevice, &properties);
    // deviceName is a null-terminated array inside the properties; it is copied into the string.
    facts.gpuName = properties.deviceName;
    queries_.memoryProperties(physicalDevice, &facts.memory);
    std::uint32_t count = 0;
    // The usual two-call query: the first call gives the count, the second fills the vector.
    queries_.queueFamilies(physicalDevice, &count, nullptr);
    facts.families.resize(count);
    queries_.queueFamilies(physicalDevice, &count, facts.families.data());
    // The second resize keeps only the entries the second call wrote, in case the count came back
    // smaller.
    facts.families.resize(count);
    // One entry per queue create info, in the order given; the list is empty when
    // queueCreateInfoCount is 0.
    for (std::uint32_t i = 0; i < createInfo.queueCreateInfoCount; ++i)
        facts.requestedFamilies.push_back(createInfo.pQueueCreateInfos[i].queueFamilyIndex);
    return facts;
}

VkResult DeviceWatch::OnCreateDevice(VkPhysicalDevice physicalDevice, const VkDeviceCreateInfo* createInfo,
                                     const VkAllocationCallbacks* allocator, VkDevice* deviceOut)
{
    // The original runs first, so facts are only gathered for a device that exists.
    const VkResult result =
        CreateDeviceDetour::Original(createDeviceHook_)(physicalDevice, createInfo, allocator, deviceOut);
    // A failed or empty creation leaves both maps as they were, and the driver's result goes back
    // unchanged.
    if (result != VK_SUCCESS || createInfo == nullptr || deviceOut == nullptr || *deviceOut == VK_NULL_HANDLE)
        return result;
    try {
        // The GPU is read before the lock is taken, so no driver call happens while it is held.
        GameDeviceFacts facts = ReadGpu(physicalDevice, *createInfo);
        std::lock_guard lock(mutex_);
        // A new device may have the handle of one destroyed earlier: nothing known of that one stays.
        std::erase_if(queues_, [device = *deviceOut](const auto& entry) { return entry.second.device == device; });
        devices_.insert_or_assign(*deviceOut, std::move(facts));
    } catch (...) {
        // Out of memory: this device stays unknown, and the capture relies on the probed GPU for it.
    }
    return result;
}

void DeviceWatch::NoteQueue(VkDevice device, std::uint32_t family, VkQueue queue)
{
    try {
        std::lock_guard lock(mutex_);
        // A queue retrieved again, or a reused handle, takes the latest device and family.
        queues_.insert_or_assign(queue, QueueOrigin{device, family});
    } catch (...) {
        // Out of memory: this queue stays unknown.
    }
}

void DeviceWatch::OnGetDeviceQueue(VkDevice device, std::uint32_t family, std::uint32_t index, VkQueue* queueOut)
{
    GetDeviceQueueDetour::Original(getDeviceQueueHook_)(device, family, index, queueOut);
    // The index is not kept: queues are told apart by their handle alone.
    if (queueOut != nullptr && *queueOut != VK_NULL_HANDLE) NoteQueue(device, family, *queueOut);
}

void DeviceWatch::OnGetDeviceQueue2(VkDevice device, const VkDeviceQueueInfo2* queueInfo, VkQueue* queueOut)
{
    GetDeviceQueue2Detour::Original(getDeviceQueue2Hook_)(device, queueInfo, queueOut);
    // queueInfo is checked for null before its family is read.
    if (queueInfo != nullptr && queueOut != nullptr && *queueOut != VK_NULL_HANDLE)
        NoteQueue(device, queueInfo->queueFamilyIndex, *queueOut);
}

}  // namespace kv::capture
