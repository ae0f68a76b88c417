// The converter's life cycle as the frame path drives it: what is made once, what is re-used from frame
// to frame, what a new size or layout makes again, and what Destroy leaves behind.
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/hwcontext_vulkan.h>
}

#include "capture/nv12_converter.h"
#include "support/nv12_test_access.h"
#include "support/nv12_reference.h"
#include "support/nv12_test_rig.h"
#include "support/validated_device_test.h"

namespace {

// Builds a memory-properties record with one memory type per listed flag set, in list order, so
// the i-th flags become type i; heaps and every other field stay zero.
VkPhysicalDeviceMemoryProperties MemoryTypes(std::initializer_list<VkMemoryPropertyFlags> types)
{
    VkPhysicalDeviceMemoryProperties properties{};
    for (VkMemoryPropertyFlags flags : types)
        properties.memoryTypes[properties.memoryTypeCount++].propertyFlags = flags;
    return properties;
}

TEST(FindMemoryType, PrefersAnAllowedDeviceLocalType)
{
    const auto properties = MemoryTypes({VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT});
    // Bit i of the mask allows type i: 0b11 allows both types, and type 1 is the device-local one,
    // so it wins over the earlier host-visible type.
    EXPECT_EQ(kv::capture::FindMemoryType(properties, 0b11), 1u);
    EXPECT_EQ(kv::capture::FindMemoryType(properties, 0b01),
              0u);  // no device-local type allowed: the first allowed one
    EXPECT_EQ(kv::capture::FindMemoryType(properties, 0b00), 0u);  // nothing allowed
}

TEST(FindReadbackMemoryType, PrefersCachedHostMemoryAndNeverPicksDeviceOnlyMemory)
{
    // Type 0 is device-only, type 1 host-visible and coherent, type 2 host-visible and cached.
    const auto properties = MemoryTypes({VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT,
                                         VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
                                         VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_CACHED_BIT});
    // With all three allowed the cached type 2 is chosen; with 0b011 the only host-visible type
    // allowed is the coherent one; with 0b001 only device-only memory is allowed, which cannot be
    // read back, so no type is found.
    EXPECT_EQ(kv::capture::FindReadbackMemoryType(properties, 0b111), 2u);
    EXPECT_EQ(kv::capture::FindReadbackMemoryType(properties, 0b011), 1u);
    EXPECT_EQ(kv::capture::FindReadbackMemoryType(properties, 0b001), UINT32_MAX);
}

// The device the link points at is the null handle, so Destroy has no device to call into; each
// piece of state is filled in by hand and then must be gone after the reset.
TEST(Nv12ConverterWithoutDevice, DestroyResetsEverything)
{
    std::atomic<VkDevice> noDevice{VK_NULL_HANDLE};
    kv::capture::Nv12Converter converter;
    kv::capture::Nv12TestAccess internals(converter);
    internals.link.gameDevice = &noDevice;
    internals.failure = kv::capture::CaptureStatus::Failed("failed\n");
    internals.built.emplace();
    internals.intermediate.emplace().width = 64;
    internals.intermediate->planes.Create(VK_NULL_HANDLE);

    converter.Destroy();  // ASan reports the planes' record if it is not freed

    EXPECT_TRUE(internals.failure.Ok());
    EXPECT_FALSE(internals.built.has_value());
    EXPECT_FALSE(internals.intermediate.has_value());
    EXPECT_EQ(converter.Planes(), nullptr);
    EXPECT_EQ(internals.link.gameDevice, &noDevice);  // the link to the capture outlives a reset
}

// The parameter picks the plane layout: true is one image holding both planes (img[1] stays null),
// false is two separate images.
class Nv12ConverterTest : public OnValidatedDevice<bool> {
protected:
    // Red rises 7 per column and green 5 per row, wrapping through the byte cast (column 40 gives
    // 280, stored as 24), with blue fixed at 90, so neighbouring pixels differ and the chroma
    // averaging has something to mix.
    static RgbaImage Gradient(std::uint32_t width, std::uint32_t height)
    {
        RgbaImage image(width, height);
        for (std::uint32_t y = 0; y < height; ++y)
            for (std::uint32_t x = 0; x < width; ++x)
                image.Set(x, y, static_cast<std::uint8_t>(x * 7), static_cast<std::uint8_t>(y * 5), 90);
        return image;
    }
};

// After one conversion, repeating the setup calls and converting the same size again must reuse
// every object, compared by handle.
TEST_P(Nv12ConverterTest, SteadyStateFramesMakeNoNewObjects)
{
    Nv12TestRig rig(*vulkan_);
    kv::capture::Nv12Converter& converter = rig.converter;
    kv::capture::Nv12TestAccess internals(converter);
    rig.Convert(Gradient(32, 24), GetParam());
    ASSERT_TRUE(internals.ready);
    ASSERT_TRUE(internals.intermediate.has_value());
    EXPECT_TRUE(internals.intermediate->initialized);
    const VkPipeline pipeline = internals.built->pipeline;
    const VkImage intermediate = internals.intermediate->image;
    const AVVkFrame* planes = converter.Planes();
    const VkImage luma = planes->img[0];
    kv::capture::PlaneViews views;
    ASSERT_TRUE(converter.GetPlaneViews(converter.Planes(), views).Ok());

    // Called again at the same size to show that an already built converter and intermediate are
    // left as they are.
    EXPECT_TRUE(converter.Init().Ok());
    EXPECT_TRUE(converter.EnsureIntermediate(32, 24).Ok());
    rig.Convert(Gradient(32, 24), GetParam());

    EXPECT_EQ(internals.built->pipeline, pipeline);
    EXPECT_EQ(internals.intermediate->image, intermediate);
    EXPECT_EQ(converter.Planes(), planes);
    EXPECT_EQ(converter.Planes()->img[0], luma);
    // Views are cached per plane image; a single planes record gives exactly one entry.
    ASSERT_EQ(internals.intermediate->planeViews.size(), 1u);
    kv::capture::PlaneViews again;
    ASSERT_TRUE(converter.GetPlaneViews(converter.Planes(), again).Ok());
    EXPECT_EQ(again.y, views.y);
    EXPECT_EQ(again.uv, views.uv);
}

// The next frame's first barrier starts from this record: it must say what the command buffer left.
TEST_P(Nv12ConverterTest, ThePlanesLayoutRecordFollowsTheReadbackCopy)
{
    Nv12TestRig rig(*vulkan_);
    rig.Convert(Gradient(16, 16), GetParam());
    const AVVkFrame* planes = rig.converter.Planes();
    // Each image the layout uses must end in the layout the readback copy leaves, since the next
    // frame's first barrier begins from this record.
    const int imageCount = GetParam() ? 1 : 2;
    EXPECT_EQ(planes->img[1] == VK_NULL_HANDLE, GetParam());
    for (int i = 0; i < imageCount; ++i) EXPECT_EQ(planes->layout[i], VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL) << i;
}

TEST_P(Nv12ConverterTest, ANewSizeOrLayoutMakesNewImagesThatStartUndefined)
{
    Nv12TestRig rig(*vulkan_);
    kv::capture::Nv12Converter& converter = rig.converter;
    kv::capture::Nv12TestAccess internals(converter);
    rig.Convert(Gradient(32, 24), GetParam());
    const VkImage oldLuma = converter.Planes()->img[0];

    // A different size (48x20 after 32x24) rebuilds the intermediate, which is then not yet
    // initialized, and new planes whose recorded layout restarts at undefined.
    ASSERT_TRUE(converter.EnsureIntermediate(48, 20).Ok());
    EXPECT_EQ(internals.intermediate->width, 48u);
    EXPECT_EQ(internals.intermediate->height, 20u);
    EXPECT_FALSE(internals.intermediate->initialized);
    EXPECT_EQ(converter.Planes()->layout[0], VK_IMAGE_LAYOUT_UNDEFINED);
    EXPECT_EQ(internals.intermediate->planeViews.count(oldLuma), 0u);  // the old planes' views went with them

    // Flipping the layout at an unchanged size must rebuild too: img[1] appears or disappears, and
    // the view cache is emptied.
    converter.UseMultiplane(!GetParam());
    ASSERT_TRUE(converter.EnsureIntermediate(48, 20).Ok());
    EXPECT_EQ(converter.Planes()->img[1] == VK_NULL_HANDLE, !GetParam());
    EXPECT_TRUE(internals.intermediate->planeViews.empty());
}

TEST_P(Nv12ConverterTest, APresentWithoutWaitSemaphoresIsConvertedToo)
{
    Nv12TestRig rig(*vulkan_);
    const RgbaImage image = Gradient(20, 10);
    rig.Present(image, VK_FORMAT_R8G8B8A8_UNORM, /*waitSemaphore=*/false);
    ASSERT_TRUE(rig.ConvertPresented(GetParam()));
    const Nv12Bytes bytes = rig.ReadBack();
    const Nv12Samples reference = ReferenceNv12(image);
    ASSERT_EQ(bytes.y.size(), reference.y.size());
    // Each luma byte may differ from the reference by at most one level.
    for (std::size_t i = 0; i < bytes.y.size(); ++i) ASSERT_NEAR(bytes.y[i], reference.y[i], 1.0) << i;
}

TEST_P(Nv12ConverterTest, InitAfterDestroyBuildsEverythingAgain)
{
    Nv12TestRig rig(*vulkan_);
    kv::capture::Nv12Converter& converter = rig.converter;
    kv::capture::Nv12TestAccess internals(converter);
    rig.Convert(Gradient(16, 16), GetParam());
    // Destroy drops the built objects, the intermediate and the planes; the next conversion must
    // run Init and the sizing again from nothing.
    converter.Destroy();
    EXPECT_FALSE(internals.ready);
    EXPECT_FALSE(converter.Built());
    EXPECT_FALSE(internals.built.has_value());
    EXPECT_FALSE(internals.intermediate.has_value());
    EXPECT_EQ(converter.Planes(), nullptr);

    const RgbaImage image = Gradient(16, 16);
    const Nv12Bytes bytes = rig.Convert(image, GetParam());
    EXPECT_TRUE(internals.ready);
    // A 16x16 luma plane holds one byte per pixel, 256 in all.
    EXPECT_EQ(bytes.y.size(), 256u);
}

// The parameter names the instances, so a failure shows which layout it came from.
INSTANTIATE_TEST_SUITE_P(Layouts, Nv12ConverterTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "MultiPlane" : "TwoImages"; });

}  // namespace
