#include "ffmpeg_upload_defect.h"

extern "C" {
#include <libavutil/buffer.h>
}

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace encoder_test {

void KeepFramesContextAfterUpload(const AVBufferRef* framesContext)
{
#if defined(__SANITIZE_ADDRESS__)
    // The context's data is the start of its allocation; what it reaches is kept with it.
    if (framesContext) __lsan_ignore_object(framesContext->data);
#else
    (void)framesContext;
#endif
}

}  // namespace encoder_test
