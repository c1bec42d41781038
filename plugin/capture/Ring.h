#pragma once

#include "capture/Record.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace bridge
{

/** A single-producer single-consumer byte ring of records, carrying audio
    blocks and transport changes from the audio thread (the writer) to the
    Link thread (the reader).

    Records are written where they will be read: the writer reserves room,
    fills the header and payload in place and commits; the reader peeks at the
    next record in place and releases it when done. `head` and `tail` count
    bytes since the ring was made and never wrap, so "full" and "empty" are
    never confused. Every record starts at a multiple of 8 and never wraps
    around the end of the storage: a record that does not fit before the end
    is preceded by a Skip record that covers the rest. */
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
        finite number counts as 0, one above the protocol's highest as that. Any thread; never allocates. */
    static std::uint64_t capacityFor (double rate, int channels, int maxFrames) noexcept;

    std::uint64_t getCapacity() const noexcept { return capacity; }

    //==========================================================================
    /** Finds room for a record of `size` bytes (a multiple of 8) and returns
        where its header begins (8 bytes into the record), or null when it does
        not fit. Nothing becomes visible before commit(); at most one record is
        reserved at a time. Audio thread only; never allocates, never waits. */
    std::uint8_t* reserve (RecordType type, std::uint64_t size) noexcept;

    /** Makes the reserved record (and the Skip record before it, if any)
        visible to the reader. Audio thread only; never allocates, never waits. */
    void commit() noexcept;

    //==========================================================================
    /** The next record that is not a Skip, or null when the ring is drained.
        Its bytes stay valid until release(). Link thread only; never allocates. */
    const std::uint8_t* peek() noexcept;

    /** Gives the record returned by the last peek() back to the writer.
        Link thread only; never allocates. */
    void release() noexcept;

    /** Whether every committed record has been released. Any thread. */
    bool drained() const noexcept;

private:
    std::unique_ptr<std::uint8_t[]> storage;
    std::uint8_t* const data;
    const std::uint64_t capacity;

    // The writer's cache line: head and the record being written. The offsets
    // mirror head and writeStart modulo the capacity, so that the audio
    // thread never divides.
    alignas (64) std::atomic<std::uint64_t> head { 0 };
    std::uint64_t headOffset = 0;
    std::uint64_t writeStart = 0;
    std::uint64_t writeOffset = 0;
    std::uint64_t writeSize = 0;
    std::uint32_t writeType = 0;

    // The reader's cache line: tail (and its offset) and the record being read.
    alignas (64) std::atomic<std::uint64_t> tail { 0 };
    std::uint64_t tailOffset = 0;
    std::uint64_t readSize = 0;
};

} // namespace bridge
