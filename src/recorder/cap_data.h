#pragma once
// Capture data: one sample per captured video frame (the demo tick and the position of the entity the
// local player observes), written at the end of a recording as a text file beside the video.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kv::recorder {

struct CapSample {
    std::int32_t tick;
    float x;
    float y;
    float z;
};

// Facts of the game's client objects that the position lookup reads in place.
inline constexpr std::size_t kObserverTargetOffset = 5712;  // uint32 handle of the observed entity
inline constexpr std::uint32_t kEntityIndexMask = 0x7FF;  // the handle's index bits
inline constexpr std::size_t kEntityOriginOffset = 376;  // float x, y, z

// The three floats of the position of the entity the local player observes, read in place inside the
// client's object; null when the local player or the observed entity has no object.
const float* GetSpectatedOrigin();

// The sample for the frame being captured now: the demo tick, then the observed position (zeros
// when there is none, so every frame keeps its line).
CapSample TakeSample();

// Whether `line` (without its line feed) is one the file's text is made of: a tick, then three
// coordinates with two decimals (or the forms printf gives a non-finite value).
bool IsCapDataLine(std::string_view line);

// The file's text: one line "%d %.2f %.2f %.2f\n" per sample, in order.
std::string FormatCapData(const std::vector<CapSample>& samples);

// Whether a recording may write its capture data to `path`: nothing is there, or what is there is an
// earlier recording's capture data (an empty file, or one whose every line has the form above).
// Otherwise a console warning, and false: a recording never replaces any other file.
bool MayReplaceCapData(const std::string& path);

// Writes the text of `samples` to `path`, replacing any file there only once the text is written whole:
// it is written under a temporary name beside `path` first, which then takes the name in one step. False,
// after a console warning naming `path` and why, when it could not be written whole; an earlier file of
// that name is then kept as it was, and the temporary file is removed.
bool WriteCapData(const std::string& path, const std::vector<CapSample>& samples);

}  // namespace kv::recorder
