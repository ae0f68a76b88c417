#pragma once
// The device watch: what the capture learns of the Vulkan devices made after its Init, so that the
// converter's commands go to a command pool of the game's present queue family and its images take
// memory types of the game's own GPU, not of the GPU the probe tested.
//
// It detours vkCreateDevice, vkGetDeviceQueue and vkGetDeviceQueue2 where the probe finds them: the
// loader's own trampolines (the loader hands out no driver function for these, since it must fill in
// the dispatch of every new device and queue), or Wine's thunks. Unlike the present detour, which sits
// on the probed GPU's driver, these see every device of the process, on any GPU and driver, the encoder's
// own included. A device creation is seen with the physical device the caller holds, so the GPU's memory
// types and queue families can be asked of it; device and queue handles are the same at every level,
// so a queue the game presents with can be found again among the queues it retrieved.
//
// A device made before the Init (the plugin loaded into a running game) is not known here; neither is
// anything when a detour could not be put in place: the capture then relies on the probed GPU.
//
// Lock: the facts have a lock of their own, a leaf: the detours take it only around their own
// bookkeeping, never across a driver call, and nothing else is locked while it is held. The capture
// reads the facts under its capture lock; FFmpeg makes its device under that lock, through the detour,
// which therefore must never take the capture lock. The hooks are written only by Init and Shutdown.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <vulkan/vulkan.h>

#include "patch/detour_binding.h"
#include "patch/hook.h"

namespace kv::capture {

// What a device creation showed of the device and its GPU.
struct GameDeviceFacts {
    std::string gpuName;
    VkPhysicalDeviceMemoryProperties memory{};
    std::vector<VkQueueFamilyProperties> families;  // the GPU's, position = family index
    std::vector<std::uint32_t> requestedFamilies;  // the families the device's queues come from
};

// How the GPU of a device being made is read: the loader's functions (Wine's under Wine), which take the
// physical device handle its creator holds. Tests put a spy here.
struct GpuQueries {
    PFN_vkGetPhysicalDeviceProperties properties = &vkGetPhysicalDeviceProperties;
    PFN_vkGetPhysicalDeviceMemoryProperties memoryProperties = &vkGetPhysicalDeviceMemoryProperties;
    PFN_vkGetPhysicalDeviceQueueFamilyProperties queueFamilies = &vkGetPhysicalDeviceQueueFamilyProperties;
};

class DeviceWatch {
public:
    DeviceWatch() = default;
    DeviceWatch(const DeviceWatch&) = delete;
    DeviceWatch& operator=(const DeviceWatch&) = delete;

    // Puts the three detours on the entry points the probe's instance and device find. One that cannot
    // be put in place is left out, silently: less is learned, and the capture says so when it relies on
    // the probed GPU instead.
    void InstallDetours(VkInstance probeInstance, VkDevice probeDevice);
    void DisableDetours();
    // Returns once no game thread is inside one of the detours (they are off by then).
    void WaitForDetourCallsToLeave() const;

    // The facts of `device`, when its creation was seen.
    std::optional<GameDeviceFacts> Device(VkDevice device) const;
    // The family of `queue`, when it was seen retrieved from `device`.
    std::optional<std::uint32_t> QueueFamily(VkDevice device, VkQueue queue) const;
    // Forgets every device and queue (Shutdown).
    void Forget();

    GpuQueries& Queries() { return queries_; }

    // Detour members, on whichever thread makes a device or retrieves a queue. Each calls on to the
    // original first and never lets an exception out.
    VkResult OnCreateDevice(VkPhysicalDevice physicalDevice, const VkDeviceCreateInfo* createInfo,
                            const VkAllocationCallbacks* allocator, VkDevice* deviceOut);
    void OnGetDeviceQueue(VkDevice device, std::uint32_t family, std::uint32_t index, VkQueue* queueOut);
    void OnGetDeviceQueue2(VkDevice device, const VkDeviceQueueInfo2* queueInfo, VkQueue* queueOut);

private:
    GameDeviceFacts ReadGpu(VkPhysicalDevice physicalDevice, const VkDeviceCreateInfo& createInfo) const;
    void NoteQueue(VkDevice device, std::uint32_t family, VkQueue queue);

    GpuQueries queries_;
    mutable std::mutex mutex_;
    std::unordered_map<VkDevice, GameDeviceFacts> devices_;
    struct QueueOrigin {
        VkDevice device;
        std::uint32_t family;
    };
    std::unordered_map<VkQueue, QueueOrigin> queues_;
    kv::patch::Hook createDeviceHook_{};
    kv::patch::Hook getDeviceQueueHook_{};
    kv::patch::Hook getDeviceQueue2Hook_{};
};

DETOUR_BINDING(CreateDevice, Platform, DeviceWatch, VkResult, VkPhysicalDevice, const VkDeviceCreateInfo*,
               const VkAllocationCallbacks*, VkDevice*);
DETOUR_BINDING(GetDeviceQueue, Platform, DeviceWatch, void, VkDevice, std::uint32_t, std::uint32_t, VkQueue*);
DETOUR_BINDING(GetDeviceQueue2, Platform, DeviceWatch, void, VkDevice, const VkDeviceQueueInfo2*, VkQueue*);

}  // namespace kv::capture
