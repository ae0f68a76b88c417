#pragma once
// Drives an kv::capture::Nv12Converter the way the frame path does, on a VulkanTestDevice: a stand-in swapchain image
// is filled and left in VK_IMAGE_LAYOUT_PRESENT_SRC_KHR behind a "rendering done" semaphore, the
// converter waits on that semaphore and signals a capture semaphore, which a stand-in present consumes.
#include <atomic>
#include <cstdint>
#include <vector>

#include "capture/nv12_converter.h"
#include "nv12_reference.h"
#include "vulkan_owners/owned_objects.h"
#include "vulkan_test_device.h"

struct Nv12Bytes {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> y;  // width x height
    std::vector<std::uint8_t> uv;  // ceil(width/2) x ceil(height/2) pairs: Cb, Cr
};

class Nv12TestRig {
public:
    explicit Nv12TestRig(VulkanTestDevice& vulkan);
    ~Nv12TestRig();  // destroys the converter as a stopping recording does, then the stand-ins
    Nv12TestRig(const Nv12TestRig&) = delete;
    Nv12TestRig& operator=(const Nv12TestRig&) = delete;

    // One whole frame: Present, then the converter's steps, then the fence wait and the read-back bytes.
    Nv12Bytes Convert(const RgbaImage& image, bool multiplane, VkFormat swapchainFormat = VK_FORMAT_R8G8B8A8_UNORM);

    // The steps one by one. Present fills the stand-in swapchain image (made again for a new size or
    // format) and, with waitSemaphore, signals the semaphore the converter's submission then waits on.
    void Present(const RgbaImage& image, VkFormat swapchainFormat, bool waitSemaphore = true);
    // Init, EnsureIntermediate, GetPlaneViews, descriptor writes and RecordAndSubmit, as the frame path
    // orders them; then the stand-in present consumes the capture semaphore. False when a step failed,
    // whose line is printed as the frame path prints it.
    bool ConvertPresented(bool multiplane);
    // Waits for the conversion's fence, as the hand-over to the encoder does, and copies the planes.
    Nv12Bytes ReadBack();

    std::atomic<VkDevice> gameDevice{VK_NULL_HANDLE};
    std::int32_t graphicsQueueFamily = -1;
    VkPhysicalDeviceMemoryProperties memoryProperties{};
    std::uint32_t swapchainWidth = 0;
    std::uint32_t swapchainHeight = 0;
    VkFormat swapchainFormat = VK_FORMAT_UNDEFINED;
    // The size the converter makes, as a recording that keeps its start size does; 0 = the swapchain's.
    std::uint32_t targetWidth = 0;
    std::uint32_t targetHeight = 0;
    kv::capture::Nv12Converter converter;

private:
    void DestroySwapchainImage();

    VulkanTestDevice& vulkan_;
    kv::vulkan::OwnedMemory swapchainMemory_;  // declared first, so that it goes after the image bound to it
    kv::vulkan::OwnedImage swapchainImage_;
    bool waitOnRendered_ = false;
    kv::vulkan::OwnedSemaphore renderedSemaphore_;
    kv::vulkan::OwnedSemaphore captureSemaphore_;
};
