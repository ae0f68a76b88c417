// What the converter does when the driver refuses a step: the exact message its failure carries (printed
// only by whoever reports it), what it keeps and what it frees (the validation layer reports anything left
// undestroyed when the suite's device goes), and that nothing half-done is mistaken for done by the next
// frame.
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/hwcontext_vulkan.h>
}

#include "support/console_capture.h"
#include "support/nv12_reference.h"
#include "support/nv12_test_access.h"
#include "support/nv12_test_rig.h"
#include "support/validated_device_test.h"
#include "support/vulkan_fault_injection.h"

namespace {

class Nv12FailureTest : public OnValidatedDevice<bool> {
protected:
    void TearDown() override
    {
        VulkanFaults::Reset();
        OnValidatedDevice::TearDown();
    }

    std::string MultiplaneText() const { return GetParam() ? "1" : "0"; }

    kv::test::ConsoleCapture console_;
};

TEST_P(Nv12FailureTest, PipelineFailureLeavesTheEarlierObjectsToDestroyAndIsNotRetried)
{
    Nv12TestRig rig(*vulkan_);
    kv::capture::Nv12Converter& converter = rig.converter;
    kv::capture::Nv12TestAccess internals(converter);
    VulkanFaults::FailOnce(VulkanCall::CreateComputePipelines);
    const std::string message = "[Recorder] [NV12] ERROR: vkCreateComputePipelines failed\n";
    EXPECT_EQ(converter.Init().Text(), message);
    EXPECT_TRUE(console_.Warnings().empty());
    EXPECT_FALSE(internals.ready);
    ASSERT_TRUE(internals.built.has_value());
    EXPECT_TRUE(converter.Built());
    for (const kv::capture::ConversionSlot& slot : internals.built->slots) EXPECT_NE(slot.fence, VK_NULL_HANDLE);
    EXPECT_NE(internals.built->pipelineLayout, VK_NULL_HANDLE);
    EXPECT_EQ(internals.built->pipeline, VK_NULL_HANDLE);

    // Would succeed now, but a failed converter waits for Destroy and gives back its failure.
    EXPECT_EQ(converter.Init().Text(), message);
    EXPECT_EQ(internals.built->pipeline, VK_NULL_HANDLE);

    converter.Destroy();
    const RgbaImage image = RandomRgbaImage(12, 10, 1);
    EXPECT_EQ(rig.Convert(image, GetParam()).y.size(), 120u);
}

TEST_P(Nv12FailureTest, IntermediateMemoryFailureRemovesTheHalfMadeImage)
{
    Nv12TestRig rig(*vulkan_);
    kv::capture::Nv12Converter& converter = rig.converter;
    kv::capture::Nv12TestAccess internals(converter);
    converter.UseMultiplane(GetParam());
    ASSERT_TRUE(converter.Init().Ok());
    VulkanFaults::FailOnce(VulkanCall::AllocateMemory);
    EXPECT_EQ(converter.EnsureIntermediate(32, 18).Text(),
              "[Recorder] [NV12] ERROR: vkAllocateMemory failed for intermediate image\n");
    EXPECT_FALSE(internals.failure.Ok());
    EXPECT_FALSE(internals.intermediate.has_value());
}

TEST_P(Nv12FailureTest, PlaneMemoryFailureRemovesEverySizedObject)
{
    Nv12TestRig rig(*vulkan_);
    kv::capture::Nv12Converter& converter = rig.converter;
    kv::capture::Nv12TestAccess internals(converter);
    converter.UseMultiplane(GetParam());
    ASSERT_TRUE(converter.Init().Ok());
    VulkanFaults::FailOnce(VulkanCall::AllocateMemory, 1);  // the intermediate's memory, then the planes'
    EXPECT_EQ(converter.EnsureIntermediate(32, 18).Text(),
              "[Recorder] [NV12] ERROR: failed to create NV12 planes for 32x18 (multiplane=" + MultiplaneText() +
                  ")\n");
    EXPECT_FALSE(internals.intermediate.has_value());
    EXPECT_EQ(converter.Planes(), nullptr);
}

TEST_P(Nv12FailureTest, PlaneViewFailuresCacheNothingAndTheNextFrameTriesAgain)
{
    Nv12TestRig rig(*vulkan_);
    kv::capture::Nv12Converter& converter = rig.converter;
    kv::capture::Nv12TestAccess internals(converter);
    converter.UseMultiplane(GetParam());
    ASSERT_TRUE(converter.Init().Ok());
    ASSERT_TRUE(converter.EnsureIntermediate(16, 16).Ok());

    const std::pair<int, std::string> refusals[] = {
        {1, "[Recorder] [NV12] ERROR: failed to create UV plane view (multiplane=" + MultiplaneText() + ")\n"},
        {0, "[Recorder] [NV12] ERROR: failed to create Y plane view (multiplane=" + MultiplaneText() + ")\n"}};
    kv::capture::PlaneViews views;
    for (const auto& [callsBefore, message] : refusals) {
        VulkanFaults::FailOnce(VulkanCall::CreateImageView, callsBefore);
        EXPECT_EQ(converter.GetPlaneViews(converter.Planes(), views).Text(), message);
        EXPECT_EQ(views.y, VK_NULL_HANDLE);
        EXPECT_EQ(views.uv, VK_NULL_HANDLE);
        EXPECT_TRUE(internals.intermediate->planeViews.empty());
    }

    ASSERT_TRUE(converter.GetPlaneViews(converter.Planes(), views).Ok());
    EXPECT_NE(views.y, VK_NULL_HANDLE);
    EXPECT_NE(views.uv, VK_NULL_HANDLE);
}

// A refused submission signals nothing: the present keeps its own semaphores, and the converter's record
// of layouts must not claim what the command buffer never did.
TEST_P(Nv12FailureTest, RefusedRecordingOrSubmissionChangesNoLayoutAndTheNextFrameConverts)
{
    Nv12TestRig rig(*vulkan_);
    kv::capture::Nv12TestAccess internals(rig.converter);
    const RgbaImage image = RandomRgbaImage(24, 14, 3);
    rig.Present(image, VK_FORMAT_R8G8B8A8_UNORM);

    const std::pair<VulkanCall, const char*> refusals[] = {
        {VulkanCall::BeginCommandBuffer, "[Recorder] [NV12] ERROR: vkBeginCommandBuffer failed: -2\n"},
        {VulkanCall::QueueSubmit, "[Recorder] [NV12] ERROR: vkQueueSubmit failed: -2\n"}};
    for (const auto& [call, message] : refusals) {
        VulkanFaults::FailOnce(call);
        EXPECT_FALSE(rig.ConvertPresented(GetParam()));
        EXPECT_EQ(console_.Warnings().back(), message);
        EXPECT_FALSE(internals.intermediate->initialized);
        for (const kv::capture::ConversionSlot& slot : internals.built->slots) EXPECT_FALSE(slot.submitted);
        EXPECT_EQ(rig.converter.Planes()->layout[0], VK_IMAGE_LAYOUT_UNDEFINED);
    }

    // Still the same present: its semaphore was never waited on, so this conversion consumes it.
    ASSERT_TRUE(rig.ConvertPresented(GetParam()));
    const Nv12Bytes bytes = rig.ReadBack();
    const Nv12Samples reference = ReferenceNv12(image);
    ASSERT_EQ(bytes.y.size(), reference.y.size());
    for (std::size_t i = 0; i < bytes.y.size(); ++i) ASSERT_NEAR(bytes.y[i], reference.y[i], 1.0) << i;
}

INSTANTIATE_TEST_SUITE_P(Layouts, Nv12FailureTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "MultiPlane" : "TwoImages"; });

}  // namespace
