#pragma once

#include "capture/Record.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace bridge
{

/** A single-producer single-consumer byte ring of records, carrying audio
    blocks and transport changes from the audio thread (the writer) to the
    capture's reader (the session thread during a session, a bridge's Link
    thread between sessions; one of them at a time).

    Records are written where they will be read: the writer reserves room,
    fills the header and payload in place and commits; the reader peeks at the
    next record in place and releases it when done. `head` and `tail` count
    bytes since the ring was made and never wrap, so "full" and "empty" are
    never confused. Every record starts at a multiple of 8 and never wraps
    around the end of the storage: a record that does not fit before the end
    is preceded by a Skip record that covers the rest.

    Each side keeps a copy of the other side's position and reads the shared
    one only when its copy says the ring is full (the writer) or empty (the
    reader): in the steady state neither touches the other's cache line. */
class Ring
{
public:
    /** Makes a zero-filled ring of `capacityInBytes` (a multiple of 8, at least
        64). Message thread; allocates. */
    explicit Ring (std::uint64_t capacityInBytes);

    Ring (const Ring&) = delete;
    Ring& operator= (const Ring&) = delete;

    /** The capacity for a ring that holds about two seconds of audio at `rate`
        for `channels` channels, with room for the headers of blocks of
        `maxFrames` (clamped to 16...8192). A rate that is not a positive
        finite number counts as 0, one above the protocol's highest as that.
        Any thread; never allocates. */
    static std::uint64_t capacityFor (double rate, int channels, int maxFrames) noexcept;

    std::uint64_t getCapacity() const noexcept { return capacity; }

    //==========================================================================
    /** Finds room for a record of `size` bytes (a multiple of 8) and returns
        where its header begins (8 bytes into the record), or null when it does
        not fit. Nothing becomes visible before commit(); at most one record is
        reserved at a time. The audio thread only; never allocates, never waits. */
    std::uint8_t* reserve (RecordType type, std::uint64_t size) noexcept;

    /** Makes the reserved record (and the Skip record before it, if any)
        visible to the reader. The audio thread only; never allocates, never waits. */
    void commit() noexcept;

    //==========================================================================
    /** The next record that is not a Skip, or null when the ring is drained.
        Its bytes stay valid until release(). The reader only; never allocates. */
    const std::uint8_t* peek() noexcept;

    /** Gives the record returned by the last peek() back to the writer.
        The reader only; never allocates. */
    void release() noexcept;

    /** Whether every committed record has been released. Any thread; reads
        the shared positions, never a side's copies. */
    bool drained() const noexcept;

private:
    /** How far apart the writer's and the reader's fields are kept: x86's
        adjacent-line prefetcher fetches 64-byte lines in pairs, so fields only
        64 bytes apart would still bounce between the two cores; 128 is also
        the line size of Apple's arm64 cores. */
    static constexpr std::size_t cacheSeparation = 128;

    /** Whether a record of `needed` bytes (its Skip included) fits after
        `written`: asked of the copy of tail first, of tail itself only when
        the copy says no. The audio thread only. */
    bool roomFor (std::uint64_t written, std::uint64_t needed) noexcept;

    /** The writer's fields: head, its copy of tail, and the record being
        written. The offsets mirror head and writeStart modulo the capacity,
        so that the audio thread never divides. */
    struct alignas (cacheSeparation) Writer
    {
        std::atomic<std::uint64_t> head { 0 };
        std::uint64_t tailSeen = 0; ///< tail as last read; never ahead of it
        std::uint64_t headOffset = 0;
        std::uint64_t writeStart = 0;
        std::uint64_t writeOffset = 0;
        std::uint64_t writeSize = 0;
        std::uint32_t writeType = 0;
    };

    /** The reader's fields: tail (and its offset), its copy of head, and the
        record being read. */
    struct alignas (cacheSeparation) Reader
    {
        std::atomic<std::uint64_t> tail { 0 };
        std::uint64_t headSeen = 0; ///< head as last read; never ahead of it
        std::uint64_t tailOffset = 0;
        std::uint64_t readSize = 0;
    };

    static_assert (std::atomic<std::uint64_t>::is_always_lock_free, "the audio thread may not take a lock to move head");

    // Set at construction and only read afterwards, by both sides.
    std::unique_ptr<std::uint8_t[]> storage;
    std::uint8_t* const data;
    const std::uint64_t capacity;

    Writer writer;
    Reader reader;
};

} // namespace bridge
