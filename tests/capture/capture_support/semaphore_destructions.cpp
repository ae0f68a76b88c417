/*
 * Records every non-null handle passed to vkDestroySemaphore into one global list under a mutex,
 * in call order, before calling the real function. The test side reads the list's length as a mark
 * and copies the entries after a mark.
 */
#include "capture_support/semaphore_destructions.h"

#include <algorithm>
#include <mutex>

extern "C" VKAPI_ATTR void VKAPI_CALL __real_vkDestroySemaphore(VkDevice device, VkSemaphore semaphore,
                                                                const VkAllocationCallbacks* allocator);

namespace {

std::mutex g_mutex;
std::vector<VkSemaphore> g_destroyed;

}  // namespace

extern "C" VKAPI_ATTR void VKAPI_CALL __wrap_vkDestroySemaphore(VkDevice device, VkSemaphore semaphore,
                                                                const VkAllocationCallbacks* allocator)
{
    // Null handles are left out of the list; the list only grows, so a mark taken earlier stays
    // valid.
    if (semaphore != VK_NULL_HANDLE) {
        std::lock_guard lock(g_mutex);
        g_destroyed.push_back(semaphore);
    }
    __real_vkDestroySemaphore(device, semaphore, allocator);
}

namespace capture_test {

std::size_t SemaphoresDestroyed()
{
    std::lock_guard lock(g_mutex);
    return g_destroyed.size();
}

std::vector<VkSemaphore> DestroyedSince(std::size_t mark)
{
    std::lock_guard lock(g_mutex);
    // A mark beyond the current size is clamped to the end, which yields an empty list.
    return {g_destroyed.begin() + static_cast<std::ptrdiff_t>(std::min(mark, g_destroyed.size())), g_destroyed.end()};
}

}  // namespace capture_test
