#include "ffmpeg_vulkan_validation.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

namespace encoder_test {
namespace {

// Structures newer than the layer that FFmpeg chains into its device queries, as type, size:
// VkPhysicalDeviceShaderObjectFeaturesEXT, VkPhysicalDeviceCooperativeMatrixPropertiesKHR, and those of
// Vulkan 1.4 FFmpeg 8 and later ask for (host image copy features and properties, shader subgroup
// rotate, expect/assume, relaxed extended instructions, replicated composites).
constexpr const char* kNewerStructures =
    "1000482000,24,1000506002,24,1000270000,24,1000270001,72,1000416000,24,1000544000,24,1000558000,24,"
    "1000564000,24";

std::filesystem::path& LogPath()
{
    static std::filesystem::path path;
    return path;
}

// The layer predates VK_IMAGE_USAGE_HOST_TRANSFER_BIT, which FFmpeg asks for where the driver offers host
// image copies: it calls the bit unknown.
bool IsUnknownHostTransferUsage(const std::string& entry)
{
    return entry.find("-usage-parameter") != std::string::npos &&
        entry.find("not recognized members of VkImageUsageFlagBits") != std::string::npos;
}

bool IsLayerDefect(const std::string& entry)
{
    if (IsUnknownHostTransferUsage(entry)) return true;
    return entry.find("UNASSIGNED-CoreValidation-DrawState-InvalidImageLayout") != std::string::npos &&
        entry.find("vkQueueSubmit2()") != std::string::npos &&
        (entry.find("aspectMask 0x10 ") != std::string::npos || entry.find("aspectMask 0x20 ") != std::string::npos) &&
        entry.find("current layout is VK_IMAGE_LAYOUT_UNDEFINED") != std::string::npos;
}

}  // namespace

void EnableFfmpegVulkanValidation()
{
    static std::once_flag once;
    std::call_once(once, [] {
        const auto dir = std::filesystem::temp_directory_path() / ("kelvarin-vk-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        LogPath() = dir / "validation.log";
        std::filesystem::remove(LogPath());
        std::ofstream settings(dir / "vk_layer_settings.txt");
        settings << "khronos_validation.debug_action = VK_DBG_LAYER_ACTION_LOG_MSG\n"
                 << "khronos_validation.report_flags = error\n"
                 << "khronos_validation.log_filename = " << LogPath().string() << "\n"
                 << "khronos_validation.custom_stype_list = " << kNewerStructures
                 << "\n"
                 // The layer hands unknown entry points (host image copies, which FFmpeg uses where
                 // the driver has them) its own wrapped handles; the driver then reads garbage.
                 << "khronos_validation.disables = VK_VALIDATION_FEATURE_DISABLE_UNIQUE_HANDLES_EXT\n";
        settings.close();
        setenv("VK_LAYER_SETTINGS_PATH", dir.string().c_str(), 1);
        setenv("VK_INSTANCE_LAYERS", "VK_LAYER_KHRONOS_validation", 1);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(LogPath().parent_path(), ignored);
        });
    });
}

std::vector<std::string> VulkanValidationErrors()
{
    std::vector<std::string> messages;
    std::ifstream log(LogPath());
    std::string line;
    std::string entry;
    auto finish = [&] {
        if (entry.find("(ERROR") != std::string::npos && !IsLayerDefect(entry)) messages.push_back(entry);
        entry.clear();
    };
    // An entry is a line at the left margin followed by its indented object lines.
    while (std::getline(log, line)) {
        if (!line.empty() && line[0] != ' ') finish();
        entry += line + "\n";
    }
    finish();
    return messages;
}

}  // namespace encoder_test
