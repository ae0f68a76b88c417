#include "mp4_inspection.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
#include <libavutil/pixdesc.h>
}

#include "support/child_process.h"

namespace encoder_test {
namespace {

struct InputCloser {
    void operator()(AVFormatContext* input) const { avformat_close_input(&input); }
};
using Input = std::unique_ptr<AVFormatContext, InputCloser>;

Input OpenInput(const std::string& path, bool ignoreEditList = false)
{
    AVFormatContext* input = nullptr;
    AVDictionary* options = nullptr;
    if (ignoreEditList) av_dict_set(&options, "ignore_editlist", "1", 0);
    const int opened = avformat_open_input(&input, path.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (opened < 0) return nullptr;
    Input owned(input);
    if (avformat_find_stream_info(input, nullptr) < 0) return nullptr;
    return owned;
}

// ffprobe's standard output followed by its messages.
std::string RunFfprobeWith(std::vector<std::string> arguments, const std::string& path, int* exitStatus)
{
    arguments.insert(arguments.begin(), KELVARIN_FFPROBE);
    arguments.push_back(path);
    std::string output, messages;
    *exitStatus = kv::test::RunProgram(arguments, output, messages);
    return output + messages;
}

// "section|key=value|key=value" -> the values by key.
std::map<std::string, std::string> Fields(const std::string& line)
{
    std::map<std::string, std::string> fields;
    std::istringstream parts(line);
    std::string part;
    while (std::getline(parts, part, '|')) {
        const auto equals = part.find('=');
        if (equals != std::string::npos) fields[part.substr(0, equals)] = part.substr(equals + 1);
    }
    return fields;
}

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
    const int index = av_find_best_stream(input.get(), type, -1, -1, &decoder, 0);
    if (index < 0 || !decoder) return false;
    std::unique_ptr<AVCodecContext, void (*)(AVCodecContext*)> codec(
        avcodec_alloc_context3(decoder), [](AVCodecContext* c) { avcodec_free_context(&c); });
    avcodec_parameters_to_context(codec.get(), input->streams[index]->codecpar);
    codec->pkt_timebase = input->streams[index]->time_base;
    if (avcodec_open2(codec.get(), decoder, nullptr) < 0) return false;

    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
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
    avcodec_send_packet(codec.get(), nullptr);
    receive();
    av_frame_free(&frame);
    av_packet_free(&packet);
    return true;
}

std::vector<std::uint8_t> CopyPlane(const AVFrame* frame, int plane, int width, int height)
{
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height);
    for (int row = 0; row < height; ++row)
        std::copy_n(frame->data[plane] + static_cast<std::ptrdiff_t>(row) * frame->linesize[plane], width,
                    pixels.begin() + static_cast<std::ptrdiff_t>(row) * width);
    return pixels;
}

}  // namespace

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
        if (size < 8) break;
        offset += size;
    }
    return boxes;
}

bool IndexBeforeMedia(const std::string& path)
{
    const std::vector<std::string> boxes = TopLevelBoxes(path);
    const auto moov = std::find(boxes.begin(), boxes.end(), "moov");
    const auto mdat = std::find(boxes.begin(), boxes.end(), "mdat");
    return mdat != boxes.end() && moov < mdat;
}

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

std::int64_t RecordedAudioSamples(const std::string& path)
{
    Input edited = OpenInput(path);
    Input stored = OpenInput(path, true);
    const int index = edited ? av_find_best_stream(edited.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0) : -1;
    if (index < 0 || !stored) return -1;
    const AVRational sampleTime{1, edited->streams[index]->codecpar->sample_rate};

    // With the edit list applied, the priming comes before time 0.
    std::int64_t firstPts = 0;
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(edited.get(), packet) >= 0) {
        const bool audio = packet->stream_index == index;
        if (audio) firstPts = av_rescale_q(packet->pts, edited->streams[index]->time_base, sampleTime);
        av_packet_unref(packet);
        if (audio) break;
    }
    std::int64_t samples = 0;
    while (av_read_frame(stored.get(), packet) >= 0) {
        if (packet->stream_index == index)
            samples += av_rescale_q(packet->duration, stored->streams[index]->time_base, sampleTime);
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    return samples - std::max<std::int64_t>(0, -firstPts);
}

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
    if (samples > 0) lengths.sound = av_rescale(samples, kTicks.den, 44100);
    return lengths;
}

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
    std::sort(pts.begin(), pts.end());
    return pts;
}

ProbeResult RunFfprobe(const std::string& path)
{
    ProbeResult result;
    result.output = RunFfprobeWith({"-v", "error", "-show_streams", "-count_frames"}, path, &result.exitStatus);
    return result;
}

ProbedVideo ProbeVideo(const std::string& path)
{
    ProbedVideo video;
    std::istringstream lines(
        RunFfprobeWith({"-v", "error", "-select_streams", "v:0", "-count_frames", "-of", "compact", "-show_entries",
                        "stream=codec_name,codec_tag_string,width,height,time_base,nb_read_frames:packet=pts,dts"},
                       path, &video.exitStatus));
    std::vector<std::int64_t> pts, dts;
    AVRational timeBase{1, 90000};
    std::string line;
    while (std::getline(lines, line)) {
        std::map<std::string, std::string> fields = Fields(line);
        if (line.rfind("packet|", 0) == 0) {
            pts.push_back(std::stoll(fields["pts"]));
            dts.push_back(std::stoll(fields["dts"]));
        } else if (line.rfind("stream|", 0) == 0) {
            video.codecName = fields["codec_name"];
            video.codecTag = fields["codec_tag_string"];
            video.width = std::stoi(fields["width"]);
            video.height = std::stoi(fields["height"]);
            video.decodedFrames = std::stoi(fields["nb_read_frames"]);
            std::sscanf(fields["time_base"].c_str(), "%d/%d", &timeBase.num, &timeBase.den);
        } else if (!line.empty()) {
            video.messages += line + "\n";
        }
    }
    for (std::int64_t value : pts) video.pts.push_back(av_rescale_q(value, timeBase, AVRational{1, 90000}));
    for (std::int64_t value : dts) video.dts.push_back(av_rescale_q(value, timeBase, AVRational{1, 90000}));
    return video;
}

}  // namespace encoder_test
