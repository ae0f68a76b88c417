#pragma once
// The recording quality a player sets (recorder_encoder_qp, 1-51 as in H.264 and HEVC, lower is
// better) as each of FFmpeg's Vulkan encoders takes it: a constant quantiser in its private option
// "qp", with constant-QP rate control ("rc_mode" cqp). Those encoders read "qp" and not the context's
// global_quality (HEVC and AV1 ignore global_quality altogether), and they take a "qp" of 0 for "not
// set"; none of them encodes losslessly, which a QP of 0 would mean in H.264.
#include <cstdint>  // before FFmpeg's headers, which C++ builds need it for

extern "C" {
#include <libavcodec/codec_id.h>
}

struct AVCodecContext;

namespace kv::capture {

inline constexpr int kFinestQuality = 1;  // what 0 (lossless, which no Vulkan encoder offers) records at
inline constexpr int kCoarsestQuality = 51;
// AV1's quantiser is a q index of 0-255: the setting's 1-51 spread over it in equal steps, so 51 is the
// coarsest q index (255) as it is the coarsest QP, and 18 gives 90.
inline constexpr int kAv1QIndexPerQuality = 5;

struct EncoderQuality {
    int requested = 0;  // as the player set it
    int used = 0;  // on the setting's scale: requested, or the nearest value the encoders take
    int encoderQp = 0;  // the encoder's private "qp": `used`, or AV1's q index for it
};

// What `requested` becomes for an encoder of `codec` (only AV1 has a scale of its own).
EncoderQuality ChooseEncoderQuality(AVCodecID codec, int requested);

// Gives an allocated, not yet opened encoder context its quality: the private "qp" and constant-QP
// rate control, where the encoder has them (other encoders keep their defaults and go by
// global_quality). When the setting could not be used as set, says so once, naming the encoder.
void ApplyEncoderQuality(AVCodecContext* codec, const char* encoderName, int requested);

}  // namespace kv::capture
