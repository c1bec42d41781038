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
    Link thread, which reads: the capture rings (one per prepared format,
    oldest first), the flags the Link thread sets and the audio thread obeys,
    a few counters, and a sequence-locked snapshot of the latest block.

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
    /** The application wants audio: written by the Link thread, read once a block. */
    std::atomic<bool> audioWanted { false };

    /** Audio may be captured while the host renders offline: written by the
        Link thread, read once a block. */
    std::atomic<bool> offlineAllowed { false };

    /** A reset arrived since the last block: set by reset(), cleared by the audio thread. */
    std::atomic<bool> resetPending { false };

    /** A new ring was installed since the last block: set by install(),
        cleared by the audio thread. */
    std::atomic<bool> prepared { false };

    /** Frame index just after the latest block (audio thread writes). */
    std::atomic<std::uint64_t> frames { 0 };

    /** How often the transport entered the stopped state, and the frame index
        at which it last did (audio thread writes). */
    std::atomic<std::uint32_t> stopSerial { 0 };
    std::atomic<std::uint64_t> stopFrame { 0 };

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
        and while suspended.
        Audio thread; never allocates, never waits. */
    Ring* currentRing() const noexcept { return current.load (std::memory_order_acquire); }

    /** The rate of the current ring. Audio thread; never allocates. */
    double sampleRate() const noexcept { return rate.load (std::memory_order_relaxed); }

    /** The oldest ring, with its format copied into `format`, after retiring
        the oldest ring if it is drained and a newer one exists (one per call).
        Null, with `format` untouched, when no ring exists. The returned ring
        stays valid until the next call. Link thread only; never allocates, but
        frees the rings it retires. */
    Ring* reader (Format& format);

    //==========================================================================
    /** Publishes the latest block's end frame index and Host.
        Audio thread only; never allocates, never waits. */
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

    std::atomic<Ring*> current { nullptr };
    std::atomic<double> rate { 0.0 };

    std::mutex lock;
    std::vector<Entry> rings;       ///< oldest first
    Ring* readerRing = nullptr;     ///< what the last reader() call returned
    std::unique_ptr<Ring> retired;  ///< a drained ring install() took from under the reader

    std::atomic<std::uint32_t> seq { 0 };
    std::array<std::atomic<std::uint64_t>, 9> words {};
};

} // namespace bridge
