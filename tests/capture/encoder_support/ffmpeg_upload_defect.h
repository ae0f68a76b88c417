#pragma once
// FFmpeg 7.1 keeps a clone of every Vulkan frame it uploads to (av_hwframe_transfer_data from system
// memory) in the transfer queue of that frame's own frames context, until that queue slot is used
// again. The clone holds a reference to the frames context, so a context that has received an upload
// is never freed, and neither is its device. Tests that upload, directly or through the capture, hand
// the frames context to this so the leak check treats it as deliberately kept; everything else stays
// checked. Without AddressSanitizer it does nothing.
struct AVBufferRef;

namespace encoder_test {

void KeepFramesContextAfterUpload(const AVBufferRef* framesContext);

}  // namespace encoder_test
