#pragma once
// Every vkDestroySemaphore the capture and the host renderer make, in order: the call is rerouted at link
// time (-Wl,--wrap, see CMakeLists.txt) and goes on to the loader unchanged.
#include <cstddef>
#include <vector>

#include <vulkan/vulkan.h>

namespace capture_test {

// How many semaphores were destroyed so far: a mark for DestroyedSince.
std::size_t SemaphoresDestroyed();
// The semaphores destroyed after `mark`, in order.
std::vector<VkSemaphore> DestroyedSince(std::size_t mark);

}  // namespace capture_test
