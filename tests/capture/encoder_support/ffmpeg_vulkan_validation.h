#pragma once
// Validation of the Vulkan instance and device FFmpeg makes for itself (av_hwdevice_ctx_create). The
// product creates that device without options, so the layer cannot be asked for in code: it is
// enabled for every instance of the process through the loader's environment, and it logs to a file
// of this process that tests read back.
//
// Two defects of the installed layer (1.3.239) are not errors of ours or of FFmpeg 7.1:
// - it does not know structures newer than its headers that FFmpeg chains into device creation;
//   they are declared to it as custom structure types;
// - it does not carry a VK_IMAGE_ASPECT_COLOR_BIT barrier over to the planes of a multi-planar image
//   (Vulkan defines COLOR_BIT there as all planes), so FFmpeg's own transfers of its NV12 frames
//   (submitted with vkQueueSubmit2) are reported as using planes in VK_IMAGE_LAYOUT_UNDEFINED.
//   Exactly those reports are set aside; the capture's own submissions use vkQueueSubmit and are
//   never set aside.
#include <string>
#include <vector>

namespace encoder_test {

// Call before the process creates its first Vulkan instance; later calls do nothing.
void EnableFfmpegVulkanValidation();

// Every error the layer has logged in this process so far, other than the defects above.
std::vector<std::string> VulkanValidationErrors();

}  // namespace encoder_test
