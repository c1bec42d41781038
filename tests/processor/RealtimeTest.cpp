// The audio callback must never allocate, free or lock. This binary replaces
// the allocator, the global operators new and delete and pthread_mutex_lock
// with versions that count every call made while the calling thread is
// inside the audio callback, and drives the callback through every path.
//
// The interposition works through glibc's own entry points (__libc_malloc and
// the others) and symbol order. macOS has neither: its allocator is reached
// through malloc zones and libc++ takes locks it would not see, so a copy of
// this test there would pass without checking anything. It is skipped there
// and says so.

#include <cstdlib> // defines __GLIBC__ where the C library is glibc

#if defined(__GLIBC__)

#include "ProcessorHarness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <dlfcn.h>
#include <new>
#include <pthread.h>

extern "C"
{
void* __libc_malloc (std::size_t);
void* __libc_calloc (std::size_t, std::size_t);
void* __libc_realloc (void*, std::size_t);
void* __libc_memalign (std::size_t, std::size_t);
void __libc_free (void*);
}

namespace
{
thread_local bool insideAudioCallback = false;
std::atomic<int> forbiddenCalls { 0 };
std::atomic<const char*> firstForbidden { nullptr };

void check (const char* what) noexcept
{
    if (! insideAudioCallback)
        return;

    ++forbiddenCalls;
    const char* none = nullptr;
    firstForbidden.compare_exchange_strong (none, what);
}

/** Marks the calling thread as the audio thread inside the callback. */
struct AudioCallbackScope
{
    AudioCallbackScope() noexcept { insideAudioCallback = true; }
    ~AudioCallbackScope() { insideAudioCallback = false; }
};

void* allocate (std::size_t size, const char* what)
{
    check (what);
    if (auto* p = __libc_malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment, const char* what)
{
    check (what);
    if (auto* p = __libc_memalign (static_cast<std::size_t> (alignment), size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void release (void* p, const char* what) noexcept
{
    check (what);
    __libc_free (p);
}
} // namespace

//==============================================================================
extern "C"
{
void* malloc (std::size_t size)
{
    check ("malloc");
    return __libc_malloc (size);
}

void* calloc (std::size_t count, std::size_t size)
{
    check ("calloc");
    return __libc_calloc (count, size);
}

void* realloc (void* p, std::size_t size)
{
    check ("realloc");
    return __libc_realloc (p, size);
}

void free (void* p)
{
    check ("free");
    __libc_free (p);
}

int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    using Lock = int (*) (pthread_mutex_t*);
    static std::atomic<Lock> real { nullptr };

    auto lock = real.load();
    if (lock == nullptr)
    {
        lock = reinterpret_cast<Lock> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));
        real.store (lock);
    }

    check ("pthread_mutex_lock");
    return lock (mutex);
}
}

void* operator new (std::size_t size) { return allocate (size, "operator new"); }
void* operator new[] (std::size_t size) { return allocate (size, "operator new[]"); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    check ("operator new");
    return __libc_malloc (size == 0 ? 1 : size);
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    check ("operator new[]");
    return __libc_malloc (size == 0 ? 1 : size);
}
void* operator new (std::size_t size, std::align_val_t alignment) { return allocateAligned (size, alignment, "operator new"); }
void* operator new[] (std::size_t size, std::align_val_t alignment) { return allocateAligned (size, alignment, "operator new[]"); }
void operator delete (void* p) noexcept { release (p, "operator delete"); }
void operator delete[] (void* p) noexcept { release (p, "operator delete[]"); }
void operator delete (void* p, std::size_t) noexcept { release (p, "operator delete"); }
void operator delete[] (void* p, std::size_t) noexcept { release (p, "operator delete[]"); }
void operator delete (void* p, std::align_val_t) noexcept { release (p, "operator delete"); }
void operator delete[] (void* p, std::align_val_t) noexcept { release (p, "operator delete[]"); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { release (p, "operator delete"); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { release (p, "operator delete[]"); }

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
        forbiddenCalls = 0;
        firstForbidden = nullptr;
        processor.setPlayHead (&playHead);
    }

    /** One callback on a buffer made beforehand, inside the watched scope. */
    void callback (juce::AudioBuffer<float>& buffer)
    {
        const AudioCallbackScope scope;
        processor.processBlock (buffer, midi);
    }

    void expectNoForbiddenCall (const char* path)
    {
        const auto* what = firstForbidden.load();
        EXPECT_EQ (forbiddenCalls.load(), 0) << path << ": " << (what != nullptr ? what : "");
        forbiddenCalls = 0;
        firstForbidden = nullptr;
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
    {
        const AudioCallbackScope scope;
        auto* allocated = new int[16];
        asm volatile ("" : : "g"(allocated) : "memory");
        delete[] allocated;
    }
    EXPECT_GE (forbiddenCalls.load(), 2);

    forbiddenCalls = 0;
    firstForbidden = nullptr;
    std::mutex mutex;
    {
        const AudioCallbackScope scope;
        const std::lock_guard guard (mutex);
    }
    EXPECT_EQ (forbiddenCalls.load(), 1);
    EXPECT_STREQ (firstForbidden.load(), "pthread_mutex_lock");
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
    capture.audioWanted = true;
    playHead.position = positionAt (512, true);
    callback (block);
    playHead.position = positionAt (1024, false);
    callback (block);
    playHead.position = positionAt (1024, true);
    callback (block);
    expectNoForbiddenCall ("audio record");

    // Transport records: a relocation and a stop while audio is not wanted, after a reset.
    capture.audioWanted = false;
    processor.reset();
    playHead.position = positionAt (90000, true);
    callback (block);
    playHead.position = positionAt (90512, false);
    callback (block);
    playHead.position = positionAt (90512, false);
    callback (block);
    expectNoForbiddenCall ("transport record");

    // No position: the silence scan, with and without sound; then offline.
    capture.audioWanted = true;
    playHead.position = {};
    callback (silence);
    callback (block);
    processor.setNonRealtime (true);
    capture.offlineAllowed = true;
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
    capture.audioWanted = false;
    playHead.position = positionAt (position, false);
    callback (block);
    callback (block);
    expectNoForbiddenCall ("full ring");

    // A block of no samples.
    callback (empty);
    expectNoForbiddenCall ("zero-length block");

    // The reader drains what was kept; the callback goes on after it.
    EXPECT_FALSE (drainRecords (capture).empty());
    capture.audioWanted = true;
    playHead.position = positionAt (position, true);
    callback (block);
    expectNoForbiddenCall ("after draining");
}

#else

#include <gtest/gtest.h>

TEST (Realtime, AudioCallbackIsWatchedOnlyOnGlibc)
{
    GTEST_SKIP() << "the allocator and lock interposer needs glibc's own allocator entry points; "
                    "on this system it could not see every allocation or lock, so it does not run";
}

#endif
