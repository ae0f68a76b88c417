#pragma once
// What the Khronos validation layer reports about an instance, the host's or a test's own, kept for
// tests to assert on; the debug messenger that delivers it; and where the layer can be enabled.
#include <mutex>
#include <string>
#include <vector>

#include <vulkan/vulkan.h>

#include "vulkan_owners/child_handle.h"

namespace kv::host {

inline constexpr const char* kValidationLayer = "VK_LAYER_KHRONOS_validation";
// Under Wine the layer runs beneath Wine's Vulkan, enabled from the Unix side (VK_INSTANCE_LAYERS),
// where an instance can neither see it nor ask for it: the instance only listens to what it reports.
#ifdef _WIN32
inline constexpr bool kValidationLayerInInstance = false;
#else
inline constexpr bool kValidationLayerInInstance = true;
#endif
// Whether the loader lists the layer, for an instance that is to enable it.
bool ValidationLayerInstalled();

// What the validation layer reported, in order; each entry starts with its severity.
class ValidationLog {
public:
    void Add(VkDebugUtilsMessageSeverityFlagBitsEXT severity, const char* message);
    std::vector<std::string> Errors() const;
    std::vector<std::string> Warnings() const;
    // Forgets what was reported so far: a test that shares the log with others reads only its own part.
    void Clear();

private:
    mutable std::mutex mutex_;
    std::vector<std::string> errors_;
    std::vector<std::string> warnings_;
};

// Warnings and errors of every kind into `log`: for the messenger, and chained into vkCreateInstance so
// that the instance's own creation and destruction report there too.
VkDebugUtilsMessengerCreateInfoEXT MessengerInfo(ValidationLog* log);

// vkDestroyDebugUtilsMessengerEXT, which the loader does not export: looked up on the instance.
void DestroyDebugMessenger(VkInstance instance, VkDebugUtilsMessengerEXT messenger,
                           const VkAllocationCallbacks* allocator);
using OwnedDebugMessenger = kv::vulkan::InstanceHandle<VkDebugUtilsMessengerEXT, DestroyDebugMessenger>;

// Null `messenger` with `error` set on failure.
bool CreateDebugMessenger(VkInstance instance, const VkDebugUtilsMessengerCreateInfoEXT& info,
                          OwnedDebugMessenger* messenger, std::string* error);

}  // namespace kv::host
