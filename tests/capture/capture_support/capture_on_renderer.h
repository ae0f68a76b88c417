#pragma once
// The game runs first and the capture is initialised into it, as the plugin loads into a running game:
// the host renderer (its own Vulkan device with the validation layer, presenting from its own thread)
// and a kv::capture::VulkanCapture whose detours sit on the driver beneath it. With `captureFirst` the
// capture is initialised before the game makes its device, as when the plugin loads at the game's start.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "capture/vulkan_capture.h"
#include "capture_support/capture_test_access.h"
#include "support/console_capture.h"
#include "renderer/renderer.h"

namespace capture_test {

class CaptureOnRenderer : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Presents `frames` frames and waits until the presenting thread has made them.
    void Present(std::uint32_t frames);
    // The first present is answered with VK_ERROR_OUT_OF_DATE_KHR; the renderer re-creates its
    // swapchain through the detour, which tells the capture the device. With `captureFirst` the game's
    // first swapchain already did: one present.
    void MakeDeviceKnown();
    std::string OutputPath(const std::string& name) const { return (folder_ / name).string(); }

    // Runs between the capture's Init and the game's start, with `captureFirst`.
    virtual void BeforeTheGameStarts() {}

    kv::host::RendererOptions rendererOptions;  // change in a derived SetUp before calling this one
    bool captureFirst = false;  // likewise
    kv::test::ConsoleCapture console;
    kv::capture::VulkanCapture capture;
    kv::capture::CaptureTestAccess internals{capture};
    std::unique_ptr<kv::host::Renderer> renderer;

private:
    std::shared_ptr<const kv::host::ValidationLog> validation_;
    std::size_t ffmpegErrorsBefore_ = 0;
    std::filesystem::path folder_;
};

// Init, with the environment's layer taken away for the capture's probe (see SetUp).
bool InitBeneathTheLayers(kv::capture::VulkanCapture& capture);

// The device already known, and every frame the capture shows its callback noted.
class RecordingOnRenderer : public CaptureOnRenderer {
protected:
    void SetUp() override;

    std::vector<std::int64_t> callbackIndices;
    std::vector<std::int64_t> callbackPts;
};

// Fails with every message when the list is not empty.
void ExpectNoMessages(const std::vector<std::string>& messages, const char* what);

}  // namespace capture_test
