#pragma once
// Owner types for the FFmpeg objects of a recording: each frees its object with FFmpeg's own free
// function, so every path out of an open or a close releases what it made without a cleanup list.
// Only the FFmpeg names are declared here; the free functions are called in ffmpeg_owners.cpp.
#include <memory>

struct AVBufferRef;
struct AVCodecContext;
struct AVDictionary;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;

namespace kv::capture {

struct BufferUnref {
    void operator()(AVBufferRef* buffer) const;
};
struct CodecContextFree {
    void operator()(AVCodecContext* codec) const;
};
struct DictionaryFree {
    void operator()(AVDictionary* dictionary) const;
};
struct FrameFree {
    void operator()(AVFrame* frame) const;
};
struct PacketFree {
    void operator()(AVPacket* packet) const;
};
// An output context and the file it writes: the file is closed (when the muxer opened one) before the
// context and its streams are freed. Writing the trailer is the caller's business, before this.
struct MuxerClose {
    void operator()(AVFormatContext* muxer) const;
};

using BufferRef = std::unique_ptr<AVBufferRef, BufferUnref>;
using CodecContext = std::unique_ptr<AVCodecContext, CodecContextFree>;
using Dictionary = std::unique_ptr<AVDictionary, DictionaryFree>;
using Frame = std::unique_ptr<AVFrame, FrameFree>;
using Packet = std::unique_ptr<AVPacket, PacketFree>;
using Muxer = std::unique_ptr<AVFormatContext, MuxerClose>;

// Runs an FFmpeg call that takes an AVDictionary** and may make, free, replace or keep part of the
// dictionary; afterwards the owner holds whatever the call left. Returns the call's result.
template <class Call>
int Lend(Dictionary& dictionary, Call&& call)
{
    AVDictionary* lent = dictionary.release();
    const int result = call(&lent);
    dictionary.reset(lent);
    return result;
}

// Sets `key` to `value` in the owned dictionary, which is made when empty. 0 or an FFmpeg error.
int SetEntry(Dictionary& dictionary, const char* key, const char* value);

// Closes the muxer's file now and reports FFmpeg's result (the last buffered bytes are written here,
// so a full disk may show only at this point); the context stays for the owner to free.
int CloseMuxerFile(AVFormatContext* muxer);

}  // namespace kv::capture
