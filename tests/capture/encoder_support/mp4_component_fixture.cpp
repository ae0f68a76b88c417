/*
 * Runs the fixture's video encoder, sound encoder and MP4 muxer through one recording: open,
 * frames, sound, close. They are used in the order the header describes. CloseFile finishes the
 * file and reports its status. TearDown only closes whatever a test left open.
 */
#include "mp4_component_fixture.h"

#include <utility>

extern "C" {
#include <libavutil/frame.h>
}

namespace encoder_test {

void Mp4ComponentTest::TearDown()
{
    // The video goes first, handed the muxer so that its remaining packets can still go into the
    // file before the file is closed.
    video.Close(mp4);
    sound.Close();
    (void)mp4.Close();
    // The base's teardown runs last, after every component here is closed.
    FaultInjectedEncoderTest::TearDown();
}

void Mp4ComponentTest::OpenFile(const std::string& path, int fps, bool withSound)
{
    kv::capture::CodecContext codec = SoftwareVideoEncoder(kWidth, kHeight, fps);
    ASSERT_NE(codec, nullptr);
    video.Adopt(std::move(codec), fps);
    if (withSound) {
        ASSERT_TRUE(sound.Open());
    }
    ASSERT_TRUE(mp4.Open(path, video.Codec(), sound.Codec()).Ok());
    // The file has a sound stream exactly when sound was asked for.
    ASSERT_EQ(mp4.HasAudio(), withSound);
    // Sound is accepted only from here on, once the file has its audio stream; a push before this
    // is ignored.
    if (withSound) sound.Enable();
}

kv::capture::CaptureStatus Mp4ComponentTest::EncodeFrame(int seed, std::int64_t pts, std::int64_t duration)
{
    const kv::capture::Frame frame = MakeNv12Frame(kWidth, kHeight, seed);
    frame->pts = pts;
    frame->duration = duration;
    return video.Encode(frame.get(), mp4);
}

void Mp4ComponentTest::EncodeFrames(int count, int fps)
{
    // Integer division, e.g. fps 60 gives 1500 ticks, so frame 2 has pts 3000 and duration 1500;
    // fps 7 gives 12857.
    const std::int64_t step = 90000 / fps;
    for (int i = 0; i < count; ++i) EXPECT_TRUE(EncodeFrame(i, step * i, step).Ok()) << i;
}

kv::capture::CaptureStatus Mp4ComponentTest::CloseFile()
{
    video.Close(mp4);
    // The last sound is encoded and finished only while both the file and the sound encoder are
    // open; otherwise the sound is just closed.
    if (mp4.IsOpen() && sound.IsOpen()) {
        // Moves whatever was pushed since the last pump into the encoder before Finish, so that it
        // reaches the file too.
        PumpSound();
        sound.Finish(mp4);
    }
    sound.Close();
    return mp4.Close();
}

}  // namespace encoder_test
