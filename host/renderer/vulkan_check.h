#pragma once
// How the renderer reports a failed Vulkan call: false, with the call's name and its result in `error`.
#include <string>

#include <vulkan/vulkan.h>

namespace kv::host {

inline bool Check(VkResult result, const char* what, std::string* error)
{
    if (result == VK_SUCCESS) return true;
    if (error) *error = std::string(what) + " failed: " + std::to_string(result);
    return false;
}

// Check for a vkCreate*/vkAllocate* call that wrote into `owner` (through its Put): after a failure the
// owner keeps nothing, as the handle Vulkan left is undefined.
template <class Owner>
bool CheckCreated(VkResult result, Owner& owner, const char* what, std::string* error)
{
    if (Check(result, what, error)) return true;
    owner.Forget();
    return false;
}

}  // namespace kv::host
