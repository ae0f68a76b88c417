#pragma once
// The video encoder: FFmpeg's Vulkan hardware encoder of a recording, with the frames pool the converter's
// frames come from, the packets it gives and the timeline the file's last packet is fitted to.
//
// Threads: no lock of its own. It is used by one thread at a time: the encoder's thread while a
// recording's frames are handed to it, else the thread holding the capture lock (see vulkan_capture.h).
#include <cstdint>
#include <optional>
#include <string>

#include "capture/capture_status.h"
#include "capture/ffmpeg_owners.h"
#include "capture/video_timeline.h"

struct AVCodecContext;

namespace kv::capture {

class Mp4Muxer;

class VideoEncoder {
public:
    // Fails when FFmpeg has no encoder of this name.
    static CaptureStatus CheckName(const char* encoderName);

    // Opens the encoder `encoderName` for width x height at `fps` (0 = wall clock, nominally 60) and
    // `quality`. FFmpeg's Vulkan device is made on GPU `gpuIndex` (-1: FFmpeg's choice) at the first
    // open and kept until ReleaseDevice. On failure nothing is left open; an encoder already open or a
    // size of 0 is refused without a console line.
    CaptureStatus Open(const std::string& encoderName, std::uint32_t width, std::uint32_t height, int fps, int quality,
                       int gpuIndex);
    // An encoder opened elsewhere takes the place of Open's (a software encoder where no GPU can encode).
    void Adopt(CodecContext codec, int fps);
    bool IsOpen() const { return stream_.has_value(); }
    std::uint32_t Width() const;
    std::uint32_t Height() const;
    const AVCodecContext* Codec() const { return stream_ ? stream_->codec.get() : nullptr; }
    // The encoder's pool of Vulkan frames; null without one.
    AVBufferRef* FramesContext() const;
    const AVBufferRef* Device() const { return hwDevice.get(); }

    // One frame, its timestamps set, into the encoder; its packets go to `mp4`. A frame the encoder
    // rejects is lost and the recording goes on; only the process's first such failure has a line.
    CaptureStatus Encode(AVFrame* frame, Mp4Muxer& mp4);
    // Returns how many packets it took for the file. The latest is held back (see VideoTimeline), so
    // each one received is written when the next arrives.
    int DrainPackets(Mp4Muxer& mp4);
    // The video lasts at least until `end`, in the video stream's time base.
    void EndAtLeast(std::int64_t end);
    // Flushes the encoder into `mp4`, writes the packet held back as the stream's last, and destroys the
    // recording's encoder with its packets and timeline; the device stays.
    void Close(Mp4Muxer& mp4);
    void ReleaseDevice() { hwDevice.reset(); }

private:
    CaptureStatus EnsureHardwareDevice(int gpuIndex);
    void WriteLastVideoPacket(Mp4Muxer& mp4);

    // What one recording's encoder is: made whole by Open (or Adopt), destroyed whole by Close.
    struct Stream {
        CodecContext codec;
        int fps = 0;
        Packet packet;
        // The latest packet, written when the next one comes or, as the last, when the encoder closes.
        Packet heldPacket;
        VideoTimeline timeline;
    };

    BufferRef hwDevice;  // kept from the first open until ReleaseDevice
    std::optional<Stream> stream_;
};

}  // namespace kv::capture
