#include "capture_support/clock_paced_sound.h"

#include <vector>

#include "capture/frame_timing.h"
#include "encoder_support/encoder_fixture.h"

namespace capture_test {

namespace {

constexpr std::int64_t kSampleRate = 44100;
constexpr std::int64_t kNsPerSecond = 1'000'000'000;

}  // namespace

ClockPacedSound::ClockPacedSound(kv::capture::VulkanCapture& capture)
    : capture_(capture), lastPushNs_(kv::capture::MonotonicNanoseconds())
{}

void ClockPacedSound::Push(int ahead)
{
    // Whole samples only; the part of a sample left over goes with the next push.
    const std::int64_t elapsed = (kv::capture::MonotonicNanoseconds() - lastPushNs_) * kSampleRate / kNsPerSecond;
    lastPushNs_ += elapsed * kNsPerSecond / kSampleRate;
    const int frames = static_cast<int>(elapsed) + ahead;
    const std::vector<std::int16_t> tone = encoder_test::Tone(frames, pushed_);
    capture_.PushAudio(tone.data(), frames);
    pushed_ += frames;
}

}  // namespace capture_test
