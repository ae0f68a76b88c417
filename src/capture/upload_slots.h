#pragma once
// FFmpeg 7.1 keeps a reference to the last frames uploaded into a Vulkan frames context in its transfer
// slots until each slot is used again. Those references hold the frames context, which owns the slots:
// a cycle that would keep the encoder's whole frame pool, and FFmpeg's device, alive after the recording.
struct AVBufferRef;

namespace kv::capture {

// Uses every transfer slot of the frames context once more with a tiny synchronous download, which drops
// what the uploads left there. Call after the last upload, before the last reference to the context goes.
void ReleaseUploadSlots(AVBufferRef* framesContext);

}  // namespace kv::capture
