/*
 * Maps the player's quality setting onto the encoder's private options: the value is clamped to
 * 1-51 and, for AV1 only, multiplied into a q index.
 */
#include "capture/encoder_quality.h"

#include <algorithm>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

#include "tier0/dbg.h"

namespace kv::capture {

EncoderQuality ChooseEncoderQuality(AVCodecID codec, int requested)
{
    EncoderQuality quality;
    quality.requested = requested;
    // For example, 0 becomes 1 and 60 becomes 51; for AV1 the result is then scaled, so 30 gives
    // 150 and 51 gives 255.
    quality.used = std::clamp(requested, kFinestQuality, kCoarsestQuality);
    quality.encoderQp = codec == AV_CODEC_ID_AV1 ? quality.used * kAv1QIndexPerQuality : quality.used;
    return quality;
}

void ApplyEncoderQuality(AVCodecContext* codec, const char* encoderName, int requested)
{
    // Without private data there are no private options to set, so the context keeps its defaults.
    if (!codec->priv_data) return;
    const EncoderQuality quality = ChooseEncoderQuality(codec->codec_id, requested);
    // An encoder without these options (not one of FFmpeg's Vulkan video encoders) keeps its own.
    if (av_opt_set_int(codec->priv_data, "qp", quality.encoderQp, 0) < 0) return;
    // rc_mode is set only once "qp" has been accepted; the result of setting it is not checked.
    av_opt_set(codec->priv_data, "rc_mode", "cqp", 0);
    // The warning appears only when clamping changed the value, for example for a setting of 0 or
    // 52.
    if (quality.used != quality.requested) {
        ConWarning("[Recorder] [FFmpeg] WARNING: recorder_encoder_qp %d cannot be used with %s (it takes %d to %d; "
                   "0, lossless, is not available); recording at %d\n",
                   quality.requested, encoderName, kFinestQuality, kCoarsestQuality, quality.used);
    }
}

}  // namespace kv::capture
