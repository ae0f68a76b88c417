// The encoder's thread: frames reach the encoder in the order the present thread handed them on, a slot
// counts as free only once its frame has been encoded, and finishing encodes every frame handed on.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "capture/encoder_feed.h"
#include "capture/frame_hand_over.h"

extern "C" {
#include <libavutil/frame.h>
}

using kv::capture::EncoderFeed;
using kv::capture::EncoderJob;
using kv::capture::FrameHandOver;

namespace {

EncoderJob Job(int slot, std::int64_t pts)
{
    EncoderJob job;
    job.slot = slot;
    job.pts = pts;
    return job;
}

// Holds every job that reaches it until opened.
class Gate {
public:
    void Pass()
    {
        std::unique_lock lock(mutex_);
        reached_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_; });
    }
    void WaitUntilReached()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return reached_; });
    }
    void Open()
    {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool reached_ = false;
    bool open_ = false;
};

}  // namespace

TEST(EncoderFeed, FinishingEncodesEveryFrameHandedOnInOrder)
{
    std::vector<std::int64_t> encoded;  // written by the feed's thread only, read after Finish
    EncoderFeed feed;
    ASSERT_TRUE(feed.Start([&](EncoderJob& job) { encoded.push_back(job.pts); }));
    const int slots[] = {0, 1, 2, 0, 1, 2, 0};
    for (int i = 0; i < 7; ++i) feed.Post(Job(slots[i], i * 1500));
    feed.Finish();

    EXPECT_FALSE(feed.Running());
    EXPECT_EQ(encoded, (std::vector<std::int64_t>{0, 1500, 3000, 4500, 6000, 7500, 9000}));
}

TEST(EncoderFeed, ASlotIsFreeOnlyOnceItsFrameIsEncodedWhileOtherSlotsAreFreeAtOnce)
{
    Gate gate;
    std::atomic<bool> firstEncoded{false};
    EncoderFeed feed;
    ASSERT_TRUE(feed.Start([&](EncoderJob& job) {
        if (job.slot == 0) {
            gate.Pass();
            firstEncoded = true;
        }
    }));
    feed.Post(Job(0, 0));
    gate.WaitUntilReached();

    feed.WaitForSlot(1);  // never used: free while slot 0's frame is still being encoded
    std::thread opener([&] { gate.Open(); });
    feed.WaitForSlot(0);
    EXPECT_TRUE(firstEncoded);
    opener.join();
    feed.Finish();
}

// A frame waits until the next one (or a drain) hands it on, with the duration its end gave it; sound goes
// on at once. Without the encoder's thread each job runs on the spot, with it in the same order.
TEST(FrameHandOver, AFrameWaitsForTheNextAndSoundGoesOnInOrder)
{
    for (const bool threaded : {false, true}) {
        SCOPED_TRACE(threaded);
        std::vector<std::string> ran;  // by the encoder's thread while it runs, read after Finish
        FrameHandOver handOver([&](EncoderJob& job) {
            if (!job.sound.empty()) ran.push_back("sound " + std::to_string(job.sound.size()));
            if (job.frame) ran.push_back("frame " + std::to_string(job.pts) + "+" + std::to_string(job.duration));
        });
        if (threaded) {
            ASSERT_TRUE(handOver.Start());
        }
        handOver.Keep(kv::capture::Frame(av_frame_alloc()), 0, 1500, 0);
        handOver.SubmitSound({1, 2});
        handOver.Keep(kv::capture::Frame(av_frame_alloc()), 1500, 1500, 1);
        handOver.EndPendingAt(2000);
        EXPECT_EQ(handOver.PendingPts(), 1500);
        handOver.Drain();
        EXPECT_FALSE(handOver.HasPending());
        handOver.Finish();
        EXPECT_EQ(ran, (std::vector<std::string>{"sound 2", "frame 0+1500", "frame 1500+500"}));
    }
}
