// The audio callback must never allocate, free, lock or block: it is driven
// through every path under a watch (AudioCallbackWatch.h) that sees each of
// those calls made inside it.

#include "AudioCallbackWatch.h"
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

#include <mutex>

//==============================================================================
using namespace bridge;
using namespace bridge::testing;

namespace
{
class Realtime : public ::testing::Test
{
protected:
    void SetUp() override
    {
        clearForbiddenCalls();
        processor.setPlayHead (&playHead);
    }

    /** One callback on a buffer made beforehand, inside the watched scope. */
    void callback (juce::AudioBuffer<float>& buffer)
    {
        asAudioCallback ([&] { processor.processBlock (buffer, midi); });
    }

    void expectNoForbiddenCall (const char* path)
    {
        const auto* what = firstForbiddenCall();
        EXPECT_EQ (forbiddenCallCount(), 0) << path << ": " << (what != nullptr ? what : "");
        clearForbiddenCalls();
    }

    TestPlayHead playHead;
    BridgeProcessor processor;
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> block = blockOf (2, 512, 0.25f);
    juce::AudioBuffer<float> silence = blockOf (2, 512, 0.0f);
    juce::AudioBuffer<float> empty = blockOf (2, 0);
};
} // namespace

TEST_F (Realtime, TheWatchSeesAllocationsAndLocks)
{
    const auto allocate = [] {
        asAudioCallback ([] {
            auto* allocated = new int[16];
            asm volatile ("" : : "g"(allocated) : "memory");
            delete[] allocated;
        });
    };
    const auto lock = [] {
        std::mutex mutex;
        asAudioCallback ([&] { const std::lock_guard guard (mutex); });
    };

    if (watchEndsTheProcess())
    {
        EXPECT_DEATH (allocate(), "RealtimeSanitizer: unsafe-library-call.*\n.*malloc");
        EXPECT_DEATH (lock(), "RealtimeSanitizer: unsafe-library-call.*\n.*pthread_mutex_lock");
        return;
    }

    allocate();
    EXPECT_GE (forbiddenCallCount(), 2);
    clearForbiddenCalls();
    lock();
    EXPECT_EQ (forbiddenCallCount(), 1);
    EXPECT_STREQ (firstForbiddenCall(), "pthread_mutex_lock");
}

TEST_F (Realtime, EveryPathOfTheAudioCallbackStaysOffTheAllocatorAndLocks)
{
    // No ring yet.
    playHead.position = positionAt (0, true);
    callback (block);
    expectNoForbiddenCall ("no ring");

    processor.prepareToPlay (48000.0, 512);
    auto& capture = processor.getCapture();

    // Audio records: the first after the prepare, then a started transport after a stop.
    capture.setSwitches ({ .audio = true });
    playHead.position = positionAt (512, true);
    callback (block);
    playHead.position = positionAt (1024, false);
    callback (block);
    playHead.position = positionAt (1024, true);
    callback (block);
    expectNoForbiddenCall ("audio record");

    // Transport records: a relocation and a stop while audio is not wanted, after a reset.
    capture.setSwitches ({ .audio = false });
    processor.reset();
    playHead.position = positionAt (90000, true);
    callback (block);
    playHead.position = positionAt (90512, false);
    callback (block);
    playHead.position = positionAt (90512, false);
    callback (block);
    expectNoForbiddenCall ("transport record");

    // No position: the silence scan, with and without sound; then offline.
    capture.setSwitches ({ .audio = true });
    playHead.position = {};
    callback (silence);
    callback (block);
    processor.setNonRealtime (true);
    capture.setSwitches ({ .audio = true, .offline = true });
    callback (block);
    processor.setNonRealtime (false);
    expectNoForbiddenCall ("no position and offline");

    // A full ring: audio is dropped, then a transport record does not fit.
    std::int64_t position = 100000;
    for (int i = 0; i < 400; ++i)
    {
        playHead.position = positionAt (position, true);
        position += 512;
        callback (block);
    }
    capture.setSwitches ({ .audio = false, .offline = true });
    playHead.position = positionAt (position, false);
    callback (block);
    callback (block);
    expectNoForbiddenCall ("full ring");

    // A block of no samples.
    callback (empty);
    expectNoForbiddenCall ("zero-length block");

    // The reader drains what was kept; the callback goes on after it.
    EXPECT_FALSE (drainRecords (capture).empty());
    capture.setSwitches ({ .audio = true, .offline = true });
    playHead.position = positionAt (position, true);
    callback (block);
    expectNoForbiddenCall ("after draining");
}

