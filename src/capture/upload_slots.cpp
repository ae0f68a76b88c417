#include "capture/upload_slots.h"

#include <algorithm>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/hwcontext.h>
#include <libavutil/hwcontext_vulkan.h>
}

#include "capture/ffmpeg_owners.h"

namespace kv::capture {

void ReleaseUploadSlots(AVBufferRef* framesContext)
{
    if (framesContext == nullptr) return;
    const auto* frames = reinterpret_cast<const AVHWFramesContext*>(framesContext->data);
    if (frames->format != AV_PIX_FMT_VULKAN) return;

    // FFmpeg has two slots per queue of its transfer family; its choice of family is its own, so every
    // family's queue count bounds it.
    const auto* device = static_cast<const AVVulkanDeviceContext*>(frames->device_ctx->hwctx);
    int slots = 0;
    for (int i = 0; i < device->nb_qf; ++i) slots = std::max(slots, 2 * device->qf[i].num);

    const Frame source(av_frame_alloc());
    if (source == nullptr || av_hwframe_get_buffer(framesContext, source.get(), 0) != 0) return;
    for (int i = 0; i < slots; ++i) {
        const Frame corner(av_frame_alloc());
        if (corner == nullptr) break;
        corner->format = frames->sw_format;
        corner->width = 2;
        corner->height = 2;
        if (av_frame_get_buffer(corner.get(), 0) != 0 || av_hwframe_transfer_data(corner.get(), source.get(), 0) != 0)
            break;
    }
}

}  // namespace kv::capture
