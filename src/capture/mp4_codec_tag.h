#pragma once
// The sample entry an MP4 names its video with. FFmpeg writes HEVC as "hev1" (parameter sets may also
// come inside the stream); players and editors on Apple systems take only "hvc1", where every parameter
// set stands in the sample entry, which FFmpeg's muxer then arranges. Other codecs keep the muxer's
// choice (0).
#include <cstdint>

extern "C" {
#include <libavcodec/codec_id.h>
#include <libavutil/macros.h>
}

namespace kv::capture {

constexpr std::uint32_t Mp4CodecTag(AVCodecID codec)
{
    return codec == AV_CODEC_ID_HEVC ? MKTAG('h', 'v', 'c', '1') : 0;
}

}  // namespace kv::capture
