/*
 * Deleters for the owner types in ffmpeg_owners.h: each hands the address of its own copy of the
 * pointer to FFmpeg's matching free call. SetEntry goes through Lend, so av_dict_set may create
 * the dictionary when the owner is empty. CloseMuxerFile closes only a file the muxer opened
 * itself, and MuxerClose calls it before freeing the context.
 */
#include "capture/ffmpeg_owners.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/buffer.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
}

namespace kv::capture {

void BufferUnref::operator()(AVBufferRef* buffer) const
{
    av_buffer_unref(&buffer);
}

void CodecContextFree::operator()(AVCodecContext* codec) const
{
    avcodec_free_context(&codec);
}

void DictionaryFree::operator()(AVDictionary* dictionary) const
{
    av_dict_free(&dictionary);
}

int SetEntry(Dictionary& dictionary, const char* key, const char* value)
{
    return Lend(dictionary, [&](AVDictionary** lent) { return av_dict_set(lent, key, value, 0); });
}

void FrameFree::operator()(AVFrame* frame) const
{
    av_frame_free(&frame);
}

void PacketFree::operator()(AVPacket* packet) const
{
    av_packet_free(&packet);
}

int CloseMuxerFile(AVFormatContext* muxer)
{
    // Formats flagged AVFMT_NOFILE never open pb, and a null pb means nothing is open, so both
    // give 0 with nothing to close.
    if (!muxer || (muxer->oformat->flags & AVFMT_NOFILE) || !muxer->pb) return 0;
    // avio_closep also nulls pb, so a later call, including the one from MuxerClose, finds nothing
    // and returns 0.
    return avio_closep(&muxer->pb);
}

void MuxerClose::operator()(AVFormatContext* muxer) const
{
    // The destructor cannot report the result; a caller who needs it calls CloseMuxerFile first.
    CloseMuxerFile(muxer);
    avformat_free_context(muxer);
}

}  // namespace kv::capture
