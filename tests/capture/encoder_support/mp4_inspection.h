#pragma once
// Reading back what the capture wrote, in the test's own process: the file's top-level boxes, its
// streams and packet timing, its decoded pictures and sound, and whether FFmpeg reads and decodes all of
// it without a complaint.
#include <cstdint>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/avutil.h>
#include <libavcodec/codec_id.h>
}

namespace encoder_test {

// Four-character types of the boxes at the top level of the file, in file order ("ftyp", "moov", ...).
std::vector<std::string> TopLevelBoxes(const std::string& path);
// True when the file has its index ("moov") before its media data ("mdat"), as a fast-start MP4 does,
// so that a player can start it without reading to its end.
bool IndexBeforeMedia(const std::string& path);

struct StreamInfo {
    AVMediaType type = AVMEDIA_TYPE_UNKNOWN;
    AVCodecID codec = AV_CODEC_ID_NONE;
    AVRational timeBase{0, 1};
    AVRational averageFrameRate{0, 1};
    int width = 0;
    int height = 0;
    int sampleRate = 0;
    int channels = 0;
    std::vector<std::int64_t> pts;  // in timeBase, in file order
    std::vector<std::int64_t> durations;  // in timeBase
    std::int64_t duration = 0;  // of the whole stream as the file presents it (its edit list), in timeBase
};

// Timestamps in presentation order: a B-frame encoder writes packets in decode order.
std::vector<std::int64_t> InPresentationOrder(std::vector<std::int64_t> pts);

// Demuxes the whole file; an empty result when it cannot be opened.
std::vector<StreamInfo> ReadStreams(const std::string& path);

// Samples per channel of sound the first audio stream carries: the samples of all its packets as
// stored, less the encoder's priming that the edit list skips. Exact, where the edit list's own
// duration is rounded to the movie's 1/1000 s. -1 without an audio stream.
std::int64_t RecordedAudioSamples(const std::string& path);

// How long the first video stream and the first sound stream last as a reader sees them, in 1/90000 s:
// the video's duration as FFmpeg's demuxer gives it (the shorter of its media and its edit list), the
// sound's from its samples (RecordedAudioSamples). 0 for a stream the file does not have.
struct TrackLengths {
    std::int64_t video = 0;
    std::int64_t sound = 0;
};
TrackLengths ReadTrackLengths(const std::string& path);

// The decoded pictures of the first video stream as 8-bit 4:2:0 planes.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> y, u, v;  // tightly packed; u and v are (width+1)/2 x (height+1)/2
};
std::vector<Picture> DecodeVideo(const std::string& path);

// What FFmpeg reads of the whole file in this process, decoding every frame of every stream, as a
// player would: whether it opens, what FFmpeg reports as errors on the way, and each stream's facts.
struct ProbedStream {
    AVMediaType type = AVMEDIA_TYPE_UNKNOWN;
    std::string codecName;  // FFmpeg's name of the codec, e.g. "h264", "aac"
    std::string codecTag;  // the sample entry's name, e.g. "avc1", "hvc1", "mp4a"
    int width = 0;
    int height = 0;
    int decodedFrames = 0;  // frames its decoder gave back, the last ones flushed out included
    std::vector<std::int64_t> pts;  // per packet in file (decode) order, in 1/90000 s
    std::vector<std::int64_t> dts;
};
struct FileProbe {
    bool opened = false;  // the file opened and its streams were found: false for a file without an index
    std::string messages;  // FFmpeg's errors while reading and decoding it, and streams left undecoded
    std::vector<ProbedStream> streams;

    // The first stream of this type; one of no type (and no facts) when there is none.
    const ProbedStream& First(AVMediaType type) const;
};
FileProbe ProbeFile(const std::string& path);

}  // namespace encoder_test
