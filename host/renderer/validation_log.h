#pragma once
// What the Khronos validation layer reports about the host's instance, kept for tests to assert on, and
// the debug messenger that delivers it.
#include <mutex>
#include <string>
#include <vector>

#include <vulkan/vulkan.h>

#include "vulkan_owners/child_handle.h"

namespace kv::host {

// What the validation layer reported, in order; each entry starts with its severity.
class ValidationLog {
public:
    void Add(VkDebugUtilsMessageSeverityFlagBitsEXT severity, const char* message);
    std::vector<std::string> Errors() const;
    std::vector<std::string> Warnings() const;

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
