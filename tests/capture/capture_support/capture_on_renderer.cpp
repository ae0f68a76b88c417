#include "capture_support/capture_on_renderer.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "encoder_support/ffmpeg_vulkan_validation.h"

namespace capture_test {

void ExpectNoMessages(const std::vector<std::string>& messages, const char* what)
{
    std::string text;
    for (const std::string& message : messages) text += message + "\n";
    EXPECT_TRUE(messages.empty()) << what << ":\n" << text;
}

bool InitBeneathTheLayers(kv::capture::VulkanCapture& capture)
{
    const std::string layers = std::getenv("VK_INSTANCE_LAYERS") ? std::getenv("VK_INSTANCE_LAYERS") : "";
    unsetenv("VK_INSTANCE_LAYERS");
    const bool initialised = capture.Init();
    if (!layers.empty()) setenv("VK_INSTANCE_LAYERS", layers.c_str(), 1);
    return initialised;
}

void CaptureOnRenderer::SetUp()
{
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    folder_ =
        std::filesystem::temp_directory_path() / ("kelvarin-capture-" + std::to_string(getpid()) + "-" + test->name());
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);

    // FFmpeg's own device is validated through the loader's environment, which would also put the
    // layer under the capture's probe: its detours would then patch the layer, not the driver. So the
    // probe is made with the environment's layer taken away.
    encoder_test::EnableFfmpegVulkanValidation();
    ffmpegErrorsBefore_ = encoder_test::VulkanValidationErrors().size();

    if (captureFirst) {
        ASSERT_TRUE(InitBeneathTheLayers(capture));
        BeforeTheGameStarts();
    }
    std::string error;
    renderer = kv::host::Renderer::Create(rendererOptions, &error);
    ASSERT_TRUE(renderer) << error;
    validation_ = renderer->Validation();

    if (!captureFirst) {
        ASSERT_TRUE(InitBeneathTheLayers(capture));
    }
}

void CaptureOnRenderer::TearDown()
{
    if (renderer) {
        renderer->WaitForFrames();
        EXPECT_EQ(renderer->Failure(), "");
    }
    // The capture goes first: its semaphores and converter live on the renderer's device.
    capture.Shutdown();
    renderer.reset();
    if (validation_) ExpectNoMessages(validation_->Errors(), "validation errors on the game's device");
    std::vector<std::string> ffmpegErrors = encoder_test::VulkanValidationErrors();
    ffmpegErrors.erase(ffmpegErrors.begin(),
                       ffmpegErrors.begin() +
                           static_cast<std::ptrdiff_t>(std::min(ffmpegErrors.size(), ffmpegErrorsBefore_)));
    ExpectNoMessages(ffmpegErrors, "validation errors logged by the layer (FFmpeg's device included)");
    std::filesystem::remove_all(folder_);
}

void CaptureOnRenderer::Present(std::uint32_t frames)
{
    renderer->PresentFrames(frames);
    renderer->WaitForFrames();
    ASSERT_EQ(renderer->Failure(), "");
}

void CaptureOnRenderer::MakeDeviceKnown()
{
    if (captureFirst) {
        // The game made its first swapchain through the detour.
        Present(1);
        ASSERT_EQ(renderer->Stats().lastPresentResult, VK_SUCCESS);
        return;
    }
    Present(1);
    ASSERT_EQ(renderer->Stats().lastPresentResult, VK_ERROR_OUT_OF_DATE_KHR);
    Present(1);  // re-creates the swapchain first, through the detour
    ASSERT_EQ(renderer->Stats().lastPresentResult, VK_SUCCESS);
}

void RecordingOnRenderer::SetUp()
{
    CaptureOnRenderer::SetUp();
    if (HasFatalFailure()) return;
    MakeDeviceKnown();
    capture.SetFrameCallback([this](std::int64_t index, std::int64_t pts) {
        callbackIndices.push_back(index);
        callbackPts.push_back(pts);
    });
}

}  // namespace capture_test
