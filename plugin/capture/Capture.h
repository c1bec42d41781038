#pragma once

#include "capture/Ring.h"
#include "proto/Host.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace bridge
{

/** The hand-over point between the host's audio thread, which writes, and the
    capture's reader, which reads (the session thread during a session, a
    bridge's Link thread between sessions; one of them at a time): the
    capture rings (one per prepared format, oldest first), the switches the
    session sets and the audio thread obeys, the marks the host's calls leave
    for the next block, the counts the audio thread publishes, and a
    sequence-locked snapshot of the latest block.

    A new ring is installed at every prepare, so audio already in flight is
    never reinterpreted in a new format: the reader drains the old ring first
    and then moves on. */
class Capture
{
public:
    /** What a ring's records mean. */
    struct Format
    {
        double rate = 0.0;           ///< sample rate given to the prepare that made the ring
        std::int32_t channels = 0;   ///< the processor's total input channel count at that prepare
        std::int32_t maxFrames = 0;  ///< the maximum block size announced then, exactly as passed

        bool operator== (const Format&) const = default;
    };

    /** What the application asked the capture to do; both off between sessions. */
    struct Switches
    {
        bool audio = false;   ///< blocks are captured (the application wants audio)
        bool offline = false; ///< ... also while the host renders offline

        bool operator== (const Switches&) const = default;
    };

    /** The latest block as the audio thread last published it. */
    struct Snapshot
    {
        std::uint64_t frame = 0; ///< the frame index just after the block
        proto::Host host;
    };

    Capture();
    ~Capture();

    Capture (const Capture&) = delete;
    Capture& operator= (const Capture&) = delete;

    //==========================================================================
    /** Sets both switches at once, so that no block sees one of a Control's
        switches without the other. Relaxed: they carry no data (the rings
        order what the audio thread writes), and a block that sees a change
        one block late does no harm. The session thread, or a bridge's Link
        thread as a session begins and after it ends; never allocates, never
        waits. */
    void setSwitches (Switches wanted) noexcept
    {
        const auto bits = (wanted.audio ? audioBit : 0u) | (wanted.offline ? offlineBit : 0u);
        switchBits.store (static_cast<std::uint8_t> (bits), std::memory_order_relaxed);
    }

    /** The switches as last set. Relaxed, as setSwitches() says. The audio
        thread, once a block (any thread may look); never allocates, never waits. */
    Switches switches() const noexcept
    {
        const auto bits = switchBits.load (std::memory_order_relaxed);
        return { (bits & audioBit) != 0, (bits & offlineBit) != 0 };
    }

    //==========================================================================
    /** Leaves a mark for the next block: the host reset the processor.
        Relaxed: the mark carries no data, and the exchange that takes it
        always sees the latest value. Any thread but the audio thread (hosts
        call reset() where they like); never allocates, never waits. */
    void markReset() noexcept { resetMark.store (true, std::memory_order_relaxed); }

    /** Takes the reset mark: whether markReset() was called since the last
        take (several calls in between count as one). Relaxed, as
        markReset() says. The audio thread; never allocates, never waits. */
    bool takeReset() noexcept { return take (resetMark, std::memory_order_relaxed); }

    /** Takes the mark install() leaves: true once after each install. Acquire,
        against install()'s release: a block that takes the mark also finds
        the ring that install made current. The audio thread; never
        allocates, never waits. */
    bool takePrepared() noexcept { return take (preparedMark, std::memory_order_acquire); }

    //==========================================================================
    /** Publishes the frame index just after the latest block, once the
        block's record (if any) is in the ring. Release: a reader that sees
        the new count also finds that record, so the session thread can
        send a block as soon as it sees it finished. The audio thread; never
        allocates, never waits. */
    void publishFrames (std::uint64_t frameAfterBlock) noexcept { frames.store (frameAfterBlock, std::memory_order_release); }

    /** The frame index publishFrames() last gave. Acquire, as it says.
        Any thread (the reader); never allocates. */
    std::uint64_t framesPublished() const noexcept { return frames.load (std::memory_order_acquire); }

    /** Publishes that the transport entered the stopped state for the
        `serial`th time, at frame index `frame`: called after the stop's
        record, if any, is in the ring. Release: a reader that sees the count
        also sees that record, so a stop is never reported ahead of audio
        still in the rings, and the frame stored with it. The audio thread;
        never allocates, never waits. */
    void publishStop (std::uint32_t serial, std::uint64_t frame) noexcept
    {
        stopFrame.store (frame, std::memory_order_release);
        stopSerial.store (serial, std::memory_order_release);
    }

    /** How often the transport entered the stopped state. Acquire, against
        publishStop(). Any thread (the reader); never allocates. */
    std::uint32_t stopsPublished() const noexcept { return stopSerial.load (std::memory_order_acquire); }

    /** The frame index of the last published stop: at least as new as the
        count stopsPublished() returned before it. Acquire, against
        publishStop(). Any thread (the reader); never allocates. */
    std::uint64_t lastStopFrame() const noexcept { return stopFrame.load (std::memory_order_acquire); }

    //==========================================================================
    /** Installs a new ring (made and zero-filled by the caller, before any lock)
        as the one the audio thread writes. Rings between the oldest and the
        new one are destroyed, and so is the oldest when it is drained.
        Message thread, never during a block; allocates. */
    void install (std::unique_ptr<Ring> ring, const Format& format);

    /** Stops the audio thread writing until the next install(): a prepare
        that could not make its ring must not leave blocks of the new format
        going into the ring of the old one. The reader still drains what the
        rings hold. Message thread, never during a block; never allocates. */
    void suspend();

    /** The ring the audio thread writes, or null before the first install
        and while suspended. Acquire, against install()'s release: the ring's
        storage is seen as made. The audio thread (the reader may ask which
        ring is newest); never allocates, never waits. */
    Ring* currentRing() const noexcept { return current.load (std::memory_order_acquire); }

    /** The rate of the current ring. Relaxed: read after currentRing(),
        whose acquire makes it the rate of that ring. The audio thread;
        never allocates, never waits. */
    double sampleRate() const noexcept { return rate.load (std::memory_order_relaxed); }

    /** The oldest ring, with its format copied into `format`, after retiring
        the oldest ring if it is drained and a newer one exists (one per call).
        Null, with `format` untouched, when no ring exists. The returned ring
        stays valid until the next call. The reader only; takes the lock
        install() takes; never allocates, but frees the rings it retires. */
    Ring* reader (Format& format);

    //==========================================================================
    /** Publishes the latest block's end frame index and Host.
        The audio thread only; never allocates, never waits. */
    void publish (std::uint64_t frame, const proto::Host& host) noexcept;

    /** The latest published frame index and Host, both of the same block.
        Any thread; never allocates; retries while a block is being published. */
    Snapshot snapshot() const noexcept;

private:
    struct Entry
    {
        std::unique_ptr<Ring> ring;
        Format format;
    };

    static constexpr unsigned audioBit = 1;
    static constexpr unsigned offlineBit = 2;

    /** Reads and clears a mark. The plain load first keeps the common case
        (no mark) free of a locked instruction; a mark left just after it is
        simply taken by the next block. */
    static bool take (std::atomic<bool>& mark, std::memory_order order) noexcept
    {
        return mark.load (std::memory_order_relaxed) && mark.exchange (false, order);
    }

    std::atomic<std::uint8_t> switchBits { 0 };
    std::atomic<bool> resetMark { false };
    std::atomic<bool> preparedMark { false };
    std::atomic<std::uint64_t> frames { 0 };
    std::atomic<std::uint32_t> stopSerial { 0 };
    std::atomic<std::uint64_t> stopFrame { 0 };

    std::atomic<Ring*> current { nullptr };
    std::atomic<double> rate { 0.0 };

    std::mutex lock;
    std::vector<Entry> rings;       ///< oldest first
    Ring* readerRing = nullptr;     ///< what the last reader() call returned
    std::unique_ptr<Ring> retired;  ///< a drained ring install() took from under the reader

    std::atomic<std::uint32_t> seq { 0 };
    std::array<std::atomic<std::uint64_t>, 9> words {};

    // Every atomic the audio thread touches, which must never take a lock.
    static_assert (std::atomic<std::uint8_t>::is_always_lock_free);
    static_assert (std::atomic<bool>::is_always_lock_free);
    static_assert (std::atomic<std::uint32_t>::is_always_lock_free);
    static_assert (std::atomic<std::uint64_t>::is_always_lock_free);
    static_assert (std::atomic<Ring*>::is_always_lock_free);
    static_assert (std::atomic<double>::is_always_lock_free);
};

} // namespace bridge
