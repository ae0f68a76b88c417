#pragma once
// Ownership of Vulkan objects by type: a ChildHandle owns one object and destroys it with the instance or
// device that made it, so every error path, every reset and every destructor unwinds by itself.
#include <utility>

#include <vulkan/vulkan.h>

namespace kv::vulkan {

template <class Parent, class Handle, void (*Destroy)(Parent, Handle, const VkAllocationCallbacks*)>
class ChildHandle {
public:
    ChildHandle() = default;
    ~ChildHandle() { reset(); }
    ChildHandle(ChildHandle&& other) noexcept
        : parent_(other.parent_), handle_(std::exchange(other.handle_, VK_NULL_HANDLE))
    {}
    ChildHandle& operator=(ChildHandle&& other) noexcept
    {
        if (this != &other) {
            reset();
            parent_ = other.parent_;
            handle_ = std::exchange(other.handle_, VK_NULL_HANDLE);
        }
        return *this;
    }

    // Where a vkCreate*/vkAllocate* call on `parent` writes the new object; what was owned goes first.
    // After a failed call, Forget: Vulkan leaves the handle undefined then.
    Handle* Put(Parent parent)
    {
        reset();
        parent_ = parent;
        return &handle_;
    }
    void Forget() { handle_ = VK_NULL_HANDLE; }
    void reset()
    {
        if (handle_ != VK_NULL_HANDLE) Destroy(parent_, handle_, nullptr);
        handle_ = VK_NULL_HANDLE;
    }

    Handle get() const { return handle_; }
    operator Handle() const { return handle_; }  // passes on to Vulkan calls as the plain handle

private:
    Parent parent_ = VK_NULL_HANDLE;
    Handle handle_ = VK_NULL_HANDLE;
};

// Objects made on a logical device, and objects made on an instance (surfaces, debug messengers).
template <class Handle, void (*Destroy)(VkDevice, Handle, const VkAllocationCallbacks*)>
using DeviceHandle = ChildHandle<VkDevice, Handle, Destroy>;
template <class Handle, void (*Destroy)(VkInstance, Handle, const VkAllocationCallbacks*)>
using InstanceHandle = ChildHandle<VkInstance, Handle, Destroy>;

}  // namespace kv::vulkan
