/*
 * Reads an MP4 back in two ways: FFmpeg's demuxer and decoders, and a raw walk over the top-level
 * box headers. OpenInput is the shared entry point for ReadStreams, RecordedAudioSamples,
 * DecodeStream and ProbeFile; its handle closes the input when it goes out of scope. Timestamps
 * reported in 1/90000 s are rescaled from each stream's own time base. ProbeFile installs, once
 * per process, a log callback. That callback copies error lines into a per-thread sink that an
 * ErrorCollector sets, and still passes every line on to FFmpeg's default logger.
 */
#include "mp4_inspection.h"

#include <algorithm>
#include <cstdarg>
#include <fstream>
#include <memory>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
}

namespace encoder_test {
namespace {

// avformat_close_input takes a pointer to the pointer, so a deleter is needed for unique_ptr.
struct InputCloser {
    void operator()(AVFormatContext* input) const { avformat_close_input(&input); }
};
using Input = std::unique_ptr<AVFormatContext, InputCloser>;

// With ignoreEditList the demuxer gives packets as stored, untrimmed by the edit list. Returns
// null if opening or finding the stream info fails.
Input OpenInput(const std::string& path, bool ignoreEditList = false)
{
    AVFormatContext* input = nullptr;
    AVDictionary* options = nullptr;
    if (ignoreEditList) av_dict_set(&options, "ignore_editlist", "1", 0);
    const int opened = avformat_open_input(&input, path.c_str(), nullptr, &options);
    // The dictionary is freed whether or not the open succeeded, so options it left unused do not
    // leak.
    av_dict_free(&options);
    if (opened < 0) return nullptr;
    // The handle owns the input before the stream info is looked up, so the early return below
    // still closes it.
    Input owned(input);
    if (avformat_find_stream_info(input, nullptr) < 0) return nullptr;
    return owned;
}

// A plain function, so CodecContext can carry it as a function pointer and an empty entry can be
// built with it, as ProbeFile's decoder slots are.
void FreeCodec(AVCodecContext* codec)
{
    avcodec_free_context(&codec);
}
using CodecContext = std::unique_ptr<AVCodecContext, void (*)(AVCodecContext*)>;

// The errors FFmpeg logs on one thread, collected while a probe of that thread runs; they are printed as
// ever too. The decoders run on the probing thread (one thread each), so its log is the probe's whole
// story, whatever other threads of the test log meanwhile.
thread_local std::string* t_errors = nullptr;
// av_log_format_line2's state: whether the next piece starts a new line and so gets a prefix. It
// is kept per thread so that a line logged in parts stays one line.
thread_local int t_printPrefix = 1;

// Formats from a copy of the arguments, because the default callback below consumes the originals.
// Only error levels and worse are collected (lower numbers). A line is cut at 1024 bytes.
void CollectingLog(void* context, int level, const char* format, va_list arguments)
{
    if (t_errors && level <= AV_LOG_ERROR) {
        va_list copy;
        va_copy(copy, arguments);
        char line[1024];
        av_log_format_line2(context, level, format, copy, line, sizeof(line), &t_printPrefix);
        va_end(copy);
        *t_errors += line;
    }
    av_log_default_callback(context, level, format, arguments);
}

class ErrorCollector {
public:
    // The callback is installed once per process and never removed here. Only this thread's sink
    // is set, so probes on different threads do not mix.
    explicit ErrorCollector(std::string& sink)
    {
        static std::once_flag installed;
        std::call_once(installed, [] { av_log_set_callback(CollectingLog); });
        t_errors = &sink;
        t_printPrefix = 1;
    }
    // After destruction, lines are only printed. The class cannot be copied, because a copy's
    // destructor would detach the sink too early.
    ~ErrorCollector() { t_errors = nullptr; }
    ErrorCollector(const ErrorCollector&) = delete;
    ErrorCollector& operator=(const ErrorCollector&) = delete;
};

// Nonprintable bytes of the tag come out escaped rather than raw.
std::string FourCc(std::uint32_t tag)
{
    char text[AV_FOURCC_MAX_STRING_SIZE];
    return av_fourcc_make_string(text, tag);
}

std::string ErrorText(int error)
{
    char text[AV_ERROR_MAX_STRING_SIZE];
    av_strerror(error, text, sizeof(text));
    return text;
}

// The first byte is the most significant, e.g. bytes 00 00 01 20 with count 4 give 288.
std::uint64_t ReadBigEndian(const unsigned char* bytes, int count)
{
    std::uint64_t value = 0;
    for (int i = 0; i < count; ++i) value = (value << 8) | bytes[i];
    return value;
}

// Sends every packet of one stream through its decoder and hands each decoded frame to `take`.
template <typename Take>
bool DecodeStream(const std::string& path, AVMediaType type, Take take)
{
    Input input = OpenInput(path);
    if (!input) return false;
    const AVCodec* decoder = nullptr;
    // Picks the stream of this type and its decoder; the first argument is any stream of that
    // type, not stream 0.
    const int index = av_find_best_stream(input.get(), type, -1, -1, &decoder, 0);
    if (index < 0 || !decoder) return false;
    CodecContext codec(avcodec_alloc_context3(decoder), FreeCodec);
    avcodec_parameters_to_context(codec.get(), input->streams[index]->codecpar);
    // The decoder needs the packets' time base to make sense of their timestamps.
    codec->pkt_timebase = input->streams[index]->time_base;
    if (avcodec_open2(codec.get(), decoder, nullptr) < 0) return false;

    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // Drains every frame ready after each send. Each frame is unreferenced after take, so take
    // must copy whatever it keeps.
    auto receive = [&] {
        while (avcodec_receive_frame(codec.get(), frame) >= 0) {
            take(frame);
            av_frame_unref(frame);
        }
    };
    while (av_read_frame(input.get(), packet) >= 0) {
        if (packet->stream_index == index) {
            avcodec_send_packet(codec.get(), packet);
            receive();
        }
        av_packet_unref(packet);
    }
    // The null packet starts draining, so frames held back for reordering still come out.
    avcodec_send_packet(codec.get(), nullptr);
    receive();
    av_frame_free(&frame);
    av_packet_free(&packet);
    return true;
}

// Copies row by row because a row's linesize can exceed its width; the result is packed at exactly
// width bytes per row.
std::vector<std::uint8_t> CopyPlane(const AVFrame* frame, int plane, int width, int height)
{
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height);
    for (int row = 0; row < height; ++row)
        std::copy_n(frame->data[plane] + static_cast<std::ptrdiff_t>(row) * frame->linesize[plane], width,
                    pixels.begin() + static_cast<std::ptrdiff_t>(row) * width);
    return pixels;
}

}  // namespace

// Each header is a 4-byte big-endian size then a 4-byte type. Size 1 means a 64-bit size follows,
// and size 0 means the box runs to the end of the file. A box's type is recorded before its size
// is checked.
std::vector<std::string> TopLevelBoxes(const std::string& path)
{
    std::vector<std::string> boxes;
    std::ifstream file(path, std::ios::binary);
    file.seekg(0, std::ios::end);
    const auto fileSize = static_cast<std::uint64_t>(file.tellg());
    std::uint64_t offset = 0;
    while (offset + 8 <= fileSize) {
        unsigned char header[16];
        file.seekg(static_cast<std::streamoff>(offset));
        if (!file.read(reinterpret_cast<char*>(header), 8)) break;
        std::uint64_t size = ReadBigEndian(header, 4);
        boxes.emplace_back(reinterpret_cast<const char*>(header + 4), 4);
        if (size == 1) {  // 64-bit size follows the type
            if (!file.read(reinterpret_cast<char*>(header + 8), 8)) break;
            size = ReadBigEndian(header + 8, 8);
        } else if (size == 0) {  // the box runs to the end of the file
            size = fileSize - offset;
        }
        // A size below 8 cannot even hold the header, and adding it would not move past the box,
        // so the walk stops.
        if (size < 8) break;
        offset += size;
    }
    return boxes;
}

// If "moov" is absent, its iterator is end, which is past any "mdat", so the answer is false; it
// is also false without "mdat".
bool IndexBeforeMedia(const std::string& path)
{
    const std::vector<std::string> boxes = TopLevelBoxes(path);
    const auto moov = std::find(boxes.begin(), boxes.end(), "moov");
    const auto mdat = std::find(boxes.begin(), boxes.end(), "mdat");
    return mdat != boxes.end() && moov < mdat;
}

// Every stream's entry exists before packets are read, so a packet's stream_index indexes into the
// vector directly.
std::vector<StreamInfo> ReadStreams(const std::string& path)
{
    std::vector<StreamInfo> streams;
    Input input = OpenInput(path);
    if (!input) return streams;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream* stream = input->streams[i];
        StreamInfo info;
        info.type = stream->codecpar->codec_type;
        info.codec = stream->codecpar->codec_id;
        info.timeBase = stream->time_base;
        info.averageFrameRate = stream->avg_frame_rate;
        info.width = stream->codecpar->width;
        info.height = stream->codecpar->height;
        info.sampleRate = stream->codecpar->sample_rate;
        info.channels = stream->codecpar->ch_layout.nb_channels;
        info.duration = stream->duration;
        streams.push_back(info);
    }
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(input.get(), packet) >= 0) {
        streams[static_cast<std::size_t>(packet->stream_index)].pts.push_back(packet->pts);
        streams[static_cast<std::size_t>(packet->stream_index)].durations.push_back(packet->duration);
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    return streams;
}

// Two opens of the same file, so the stream index found in one holds in the other. The edited
// input shows the priming as a negative first pts. The stored input gives every packet's full
// duration. For example, 4096 stored samples with a first pts of -1024 give 3072.
std::int64_t RecordedAudioSamples(const std::string& path)
{
    Input edited = OpenInput(path);
    Input stored = OpenInput(path, true);
    const int index = edited ? av_find_best_stream(edited.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0) : -1;
    if (index < 0 || !stored) return -1;
    // One tick per sample, so pts and durations come out as sample counts.
    const AVRational sampleTime{1, edited->streams[index]->codecpar->sample_rate};

    // With the edit list applied, the priming comes before time 0.
    std::int64_t firstPts = 0;
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(edited.get(), packet) >= 0) {
        const bool audio = packet->stream_index == index;
        if (audio) firstPts = av_rescale_q(packet->pts, edited->streams[index]->time_base, sampleTime);
        av_packet_unref(packet);
        // Only the first audio packet is needed.
        if (audio) break;
    }
    std::int64_t samples = 0;
    while (av_read_frame(stored.get(), packet) >= 0) {
        if (packet->stream_index == index)
            samples += av_rescale_q(packet->duration, stored->streams[index]->time_base, sampleTime);
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    // A first pts at or above 0 subtracts nothing.
    return samples - std::max<std::int64_t>(0, -firstPts);
}

// Takes the first video stream's duration, and converts the sound's samples at a fixed 44100 Hz.
// For example, 3000 samples become 3000 * 90000 / 44100 = 6122 ticks, rounded to nearest.
TrackLengths ReadTrackLengths(const std::string& path)
{
    constexpr AVRational kTicks{1, 90000};
    TrackLengths lengths;
    for (const StreamInfo& stream : ReadStreams(path)) {
        if (stream.type != AVMEDIA_TYPE_VIDEO) continue;
        lengths.video = av_rescale_q(stream.duration, stream.timeBase, kTicks);
        break;
    }
    const std::int64_t samples = RecordedAudioSamples(path);
    // With no audio stream (-1) or no samples, the sound length stays 0.
    if (samples > 0) lengths.sound = av_rescale(samples, kTicks.den, 44100);
    return lengths;
}

// Frames in other pixel formats are skipped. Chroma is rounded up, e.g. 64x48 gives 32x24 and a
// width of 65 gives 33.
std::vector<Picture> DecodeVideo(const std::string& path)
{
    std::vector<Picture> pictures;
    DecodeStream(path, AVMEDIA_TYPE_VIDEO, [&](const AVFrame* frame) {
        if (frame->format != AV_PIX_FMT_YUV420P) return;
        Picture picture;
        picture.width = frame->width;
        picture.height = frame->height;
        const int chromaWidth = (frame->width + 1) / 2;
        const int chromaHeight = (frame->height + 1) / 2;
        picture.y = CopyPlane(frame, 0, frame->width, frame->height);
        picture.u = CopyPlane(frame, 1, chromaWidth, chromaHeight);
        picture.v = CopyPlane(frame, 2, chromaWidth, chromaHeight);
        pictures.push_back(std::move(picture));
    });
    return pictures;
}

std::vector<std::int64_t> InPresentationOrder(std::vector<std::int64_t> pts)
{
    // Ascending order. For example, B-frame file order 0, 4500, 1500, 3000 becomes 0, 1500, 3000,
    // 4500.
    std::sort(pts.begin(), pts.end());
    return pts;
}

const ProbedStream& FileProbe::First(AVMediaType type) const
{
    // A static object, so the caller always gets a valid reference, of type unknown with empty
    // facts.
    static const ProbedStream none;
    for (const ProbedStream& stream : streams) {
        if (stream.type == type) return stream;
    }
    return none;
}

FileProbe ProbeFile(const std::string& path)
{
    FileProbe probe;
    // The collector lives to the end of the function, so errors from opening, reading, decoding
    // and draining all land in messages.
    const ErrorCollector collect(probe.messages);
    Input input = OpenInput(path);
    if (!input) return probe;
    probe.opened = true;

    std::vector<CodecContext> decoders;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVCodecParameters* parameters = input->streams[i]->codecpar;
        ProbedStream stream;
        stream.type = parameters->codec_type;
        stream.codecName = avcodec_get_name(parameters->codec_id);
        stream.codecTag = FourCc(parameters->codec_tag);
        stream.width = parameters->width;
        stream.height = parameters->height;
        probe.streams.push_back(stream);

        // A null slot keeps decoders index-aligned with streams. A stream without a decoder still
        // has its timestamps recorded, but is not decoded.
        decoders.emplace_back(nullptr, FreeCodec);
        const AVCodec* decoder = avcodec_find_decoder(parameters->codec_id);
        if (!decoder) {
            probe.messages += "stream " + std::to_string(i) + ": no decoder for " + stream.codecName + "\n";
            continue;
        }
        CodecContext codec(avcodec_alloc_context3(decoder), FreeCodec);
        avcodec_parameters_to_context(codec.get(), parameters);
        codec->pkt_timebase = input->streams[i]->time_base;
        codec->thread_count = 1;  // on this thread, whose log the probe reads
        if (const int opened = avcodec_open2(codec.get(), decoder, nullptr); opened < 0) {
            probe.messages += "stream " + std::to_string(i) + ": cannot open the " + stream.codecName +
                " decoder: " + ErrorText(opened) + "\n";
            continue;
        }
        decoders.back() = std::move(codec);
    }

    constexpr AVRational kTicks{1, 90000};
    auto ticks = [](std::int64_t value, AVRational timeBase) {
        // AV_NOPTS_VALUE passes through unchanged rather than being rescaled into a meaningless
        // number. For example, 25 in 1/1000 s becomes 2250.
        return value == AV_NOPTS_VALUE ? value : av_rescale_q(value, timeBase, kTicks);
    };
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    auto receive = [&](std::size_t index) {
        while (avcodec_receive_frame(decoders[index].get(), frame) >= 0) {
            ++probe.streams[index].decodedFrames;
            av_frame_unref(frame);
        }
    };
    int read = 0;
    while ((read = av_read_frame(input.get(), packet)) >= 0) {
        const auto index = static_cast<std::size_t>(packet->stream_index);
        const AVRational timeBase = input->streams[index]->time_base;
        probe.streams[index].pts.push_back(ticks(packet->pts, timeBase));
        probe.streams[index].dts.push_back(ticks(packet->dts, timeBase));
        if (decoders[index]) {
            avcodec_send_packet(decoders[index].get(), packet);
            receive(index);
        }
        av_packet_unref(packet);
    }
    // AVERROR_EOF is the normal end, and any other negative code is reported with its text.
    if (read != AVERROR_EOF) probe.messages += "reading stopped before the end: " + ErrorText(read) + "\n";
    // After reading, each opened decoder is drained, so frames held back are counted too.
    for (std::size_t index = 0; index < decoders.size(); ++index) {
        if (!decoders[index]) continue;
        avcodec_send_packet(decoders[index].get(), nullptr);
        receive(index);
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    return probe;
}

}  // namespace encoder_test
