// Which queue family and memory types the converter works with on the game's device: those the device
// watch learnt when the game made its device after the capture's Init, else the probed GPU's, assumed
// and said so; and refusals, with one line, where they do not fit what the converter needs.
#include "capture_support/capture_on_renderer.h"
#include "capture_support/driver_spy.h"

#include <gmock/gmock.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

using capture_test::CaptureOnRenderer;
using capture_test::DriverSpy;
using testing::HasSubstr;

namespace {

std::string GpuName(VkPhysicalDevice gpu)
{
    VkPhysicalDeviceProperties properties;
    vkGetPhysicalDeviceProperties(gpu, &properties);
    return properties.deviceName;
}

std::vector<std::string> Notes(const kv::test::ConsoleCapture& console)
{
    std::vector<std::string> notes;
    for (const std::string& text : console.Texts(kv::sdk::SpewChannel::ConMsg))
        if (text.find("assumption") != std::string::npos) notes.push_back(text);
    return notes;
}

// The probed GPU made into another one than the game's: its first graphics family is one the game's GPU
// does not have, and it has no memory type the game's device could use.
void ProbeAnotherGpu(kv::capture::CaptureTestAccess& internals)
{
    internals.graphicsQueueFamily = 5;
    internals.queueFamilies.assign(
        6, VkQueueFamilyProperties{VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT, 1, 0, {1, 1, 1}});
    internals.memoryProperties = {};
}

}  // namespace

// The plugin loaded at the game's start: the game makes its device after the capture's Init.
class CaptureBeforeTheGame : public CaptureOnRenderer {
protected:
    void SetUp() override
    {
        captureFirst = true;
        CaptureOnRenderer::SetUp();
    }

    void TearDown() override
    {
        if (renderer) renderer->WaitForFrames();
        driver.reset();
        CaptureOnRenderer::TearDown();
    }

    std::optional<DriverSpy> driver;
};

TEST_F(CaptureBeforeTheGame, TheConverterTakesTheGamesQueueFamilyAndMemoryTypesNotTheProbedGpus)
{
    const VkDevice device = renderer->Device().Handle();
    const std::optional<kv::capture::GameDeviceFacts> facts = internals.devices.Device(device);
    ASSERT_TRUE(facts) << "the device watch saw the game make its device";
    EXPECT_EQ(facts->gpuName, GpuName(renderer->Device().Gpu()));
    EXPECT_EQ(facts->requestedFamilies, std::vector<std::uint32_t>{renderer->Device().QueueFamily()});
    EXPECT_EQ(internals.devices.QueueFamily(device, renderer->Device().Queue()), renderer->Device().QueueFamily());

    // Were the probed GPU's facts used on the game's device, the command pool would be for a family the
    // device lacks (the validation layer reports it) and no readback memory could be found.
    ProbeAnotherGpu(internals);
    MakeDeviceKnown();
    ASSERT_TRUE(capture.Start(OutputPath("clip").c_str(), 60, "h264_vulkan", 18));
    Present(4);
    EXPECT_TRUE(internals.recording.load());
    EXPECT_EQ(capture.GetFrameCount(), 3);
    capture.Stop();
    EXPECT_TRUE(console.Warnings().empty()) << console.Text();
    EXPECT_TRUE(Notes(console).empty()) << "nothing was assumed";
}

// The game's device made before the capture's Init: nothing learnt, the probed GPU assumed, which serves
// as long as the game is on it, and which is said once at the start of each recording.
TEST_F(CaptureOnRenderer, WithTheDeviceMadeBeforeItsInitTheCaptureRecordsOnTheProbedGpusAssumption)
{
    MakeDeviceKnown();
    EXPECT_FALSE(internals.devices.Device(renderer->Device().Handle()));
    for (const char* name : {"first", "second"}) {
        ASSERT_TRUE(capture.Start(OutputPath(name).c_str(), 60, "h264_vulkan", 18));
        Present(3);
        capture.Stop();
    }
    EXPECT_TRUE(console.Warnings().empty()) << console.Text();
    const std::string note = "[Recorder] The game's Vulkan device was made before the recorder loaded: recording on "
                             "the assumption that it is on " +
        internals.gpuName + " and presents from queue family 0\n";
    EXPECT_EQ(Notes(console), std::vector<std::string>(2, note));
}

// The same, when the game's own device shows that it is not on the probed GPU: its images may only take
// memory types that GPU does not have. The start is refused with one line, before anything is made.
TEST_F(CaptureOnRenderer, WithTheDeviceMadeBeforeItsInitAGameOnAnotherGpuIsRefusedAtStart)
{
    MakeDeviceKnown();
    ProbeAnotherGpu(internals);
    internals.graphicsQueueFamily = 0;
    EXPECT_FALSE(capture.Start(OutputPath("clip").c_str(), 60, "h264_vulkan", 18));
    EXPECT_EQ(console.Warnings(),
              std::vector<std::string>{"[Recorder] ERROR: cannot record: the game's Vulkan device uses memory types "
                                       "that " +
                                       internals.gpuName + " does not have (the game renders on another GPU)\n"});
    EXPECT_FALSE(internals.recording.load());
    Present(2);
    EXPECT_FALSE(internals.nv12.Built());
    EXPECT_FALSE(internals.video.IsOpen());
}

// What the driver reports of the game's GPU does not fit the converter: one line, and no recording.
struct Mismatch {
    const char* name;
    std::optional<VkPhysicalDeviceMemoryProperties> memory;
    std::optional<std::vector<VkQueueFamilyProperties>> families;
    const char* line;  // %s: the GPU's name
};

void PrintTo(const Mismatch& mismatch, std::ostream* out)
{
    *out << mismatch.name;
}

VkPhysicalDeviceMemoryProperties MemoryOfOneType(VkMemoryPropertyFlags flags)
{
    VkPhysicalDeviceMemoryProperties memory{};
    memory.memoryTypeCount = 1;
    memory.memoryTypes[0] = {flags, 0};
    memory.memoryHeapCount = 1;
    memory.memoryHeaps[0] = {1u << 30, VK_MEMORY_HEAP_DEVICE_LOCAL_BIT};
    return memory;
}

std::vector<VkQueueFamilyProperties> OneFamily(VkQueueFlags flags)
{
    return {VkQueueFamilyProperties{flags, 1, 0, {1, 1, 1}}};
}

class CaptureBeforeAMismatchedGame : public CaptureBeforeTheGame, public testing::WithParamInterface<Mismatch> {
protected:
    void BeforeTheGameStarts() override
    {
        driver.emplace(capture);
        driver->ReportGpu(GetParam().memory, GetParam().families);
    }
};

TEST_P(CaptureBeforeAMismatchedGame, StartIsRefusedWithOneLine)
{
    MakeDeviceKnown();
    EXPECT_FALSE(capture.Start(OutputPath("clip").c_str(), 60, "h264_vulkan", 18));
    std::string line = GetParam().line;
    line.replace(line.find("%s"), 2, GpuName(renderer->Device().Gpu()));
    EXPECT_EQ(console.Warnings(), std::vector<std::string>{line});
    Present(2);
    EXPECT_FALSE(internals.nv12.Built()) << "nothing is made on the game's device, nothing submitted";
    for (const capture_test::PresentToDriver& present : driver->Presents()) EXPECT_EQ(present.waits.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    DriverReports, CaptureBeforeAMismatchedGame,
    testing::Values(
        Mismatch{"APresentFamilyWithoutCompute", std::nullopt, OneFamily(VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_TRANSFER_BIT),
                 "[Recorder] ERROR: cannot record: the game presents from queue family 0 of %s, which cannot run the "
                 "capture's copy and compute pass\n"},
        Mismatch{"NoMemoryTypeTheDeviceUses", VkPhysicalDeviceMemoryProperties{}, std::nullopt,
                 "[Recorder] ERROR: cannot record: the game's Vulkan device uses memory types that %s does not have "
                 "(the game renders on another GPU)\n"},
        Mismatch{"NoHostVisibleMemory", MemoryOfOneType(VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT), std::nullopt,
                 "[Recorder] ERROR: cannot record: %s has no host-visible memory type for the game's device to read "
                 "captured frames back through\n"}),
    [](const testing::TestParamInfo<Mismatch>& info) { return std::string(info.param.name); });
