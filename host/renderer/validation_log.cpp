/*
 * Collects the validation layer's messages into a log guarded by a mutex, with errors kept apart
 * from warnings. MessengerInfo points the debug-utils callback at a log. The create and destroy
 * entry points of the messenger are looked up on the instance. The callback gets the log only as a
 * raw pointer, so the log must outlive every messenger and instance that reports into it.
 */
#include "renderer/validation_log.h"

#include <cstring>

namespace kv::host {
namespace {

VKAPI_ATTR VkBool32 VKAPI_CALL OnValidationMessage(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                                   VkDebugUtilsMessageTypeFlagsEXT,
                                                   const VkDebugUtilsMessengerCallbackDataEXT* data, void* log)
{
    // A message with no text is logged as an empty one.
    static_cast<ValidationLog*>(log)->Add(severity, data && data->pMessage ? data->pMessage : "");
    // Returning VK_FALSE lets the Vulkan call that raised the message carry on.
    return VK_FALSE;
}

}  // namespace

bool ValidationLayerInstalled()
{
    std::uint32_t count = 0;
    // Two-call enumeration: first only the count, then the properties into a vector of that size.
    vkEnumerateInstanceLayerProperties(&count, nullptr);
    std::vector<VkLayerProperties> layers(count);
    vkEnumerateInstanceLayerProperties(&count, layers.data());
    for (const VkLayerProperties& layer : layers) {
        if (std::strcmp(layer.layerName, kValidationLayer) == 0) return true;
    }
    return false;
}

void ValidationLog::Add(VkDebugUtilsMessageSeverityFlagBitsEXT severity, const char* message)
{
    std::lock_guard lock(mutex_);
    // Only the error bit goes to errors; any other severity, warnings among them, goes to warnings
    // with its prefix.
    if (severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT) {
        errors_.emplace_back(std::string("error: ") + message);
    } else {
        warnings_.emplace_back(std::string("warning: ") + message);
    }
}

std::vector<std::string> ValidationLog::Errors() const
{
    std::lock_guard lock(mutex_);
    // A copy taken under the lock, so a caller can read while the callback adds from another
    // thread.
    return errors_;
}

std::vector<std::string> ValidationLog::Warnings() const
{
    std::lock_guard lock(mutex_);
    return warnings_;
}

void ValidationLog::Clear()
{
    std::lock_guard lock(mutex_);
    errors_.clear();
    warnings_.clear();
}

VkDebugUtilsMessengerCreateInfoEXT MessengerInfo(ValidationLog* log)
{
    VkDebugUtilsMessengerCreateInfoEXT info{};
    info.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT;
    // Verbose and info messages are not requested, so only warnings and errors reach the log.
    info.messageSeverity =
        VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
    info.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
        VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
    info.pfnUserCallback = &OnValidationMessage;
    // pUserData holds the log's raw address, which the callback casts back.
    info.pUserData = log;
    return info;
}

void DestroyDebugMessenger(VkInstance instance, VkDebugUtilsMessengerEXT messenger,
                           const VkAllocationCallbacks* allocator)
{
    const auto destroy = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
        vkGetInstanceProcAddr(instance, "vkDestroyDebugUtilsMessengerEXT"));
    // When the entry point cannot be found, nothing is destroyed and nothing is reported.
    if (destroy) destroy(instance, messenger, allocator);
}

bool CreateDebugMessenger(VkInstance instance, const VkDebugUtilsMessengerCreateInfoEXT& info,
                          OwnedDebugMessenger* messenger, std::string* error)
{
    const auto create = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
        vkGetInstanceProcAddr(instance, "vkCreateDebugUtilsMessengerEXT"));
    // A missing entry point and a failed call give the same error text; in both cases the owner
    // forgets the undefined handle.
    if (create && create(instance, &info, nullptr, messenger->Put(instance)) == VK_SUCCESS) return true;
    messenger->Forget();
    if (error) *error = "vkCreateDebugUtilsMessengerEXT failed";
    return false;
}

}  // namespace kv::host
