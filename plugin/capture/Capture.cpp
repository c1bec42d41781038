#include "capture/Capture.h"

#include <bit>

namespace bridge
{

namespace
{
std::uint64_t bitsOf (double value) noexcept { return std::bit_cast<std::uint64_t> (value); }
double doubleOf (std::uint64_t bits) noexcept { return std::bit_cast<double> (bits); }
} // namespace

Capture::Capture() = default;
Capture::~Capture() = default;

void Capture::install (std::unique_ptr<Ring> ring, const Format& format)
{
    const std::lock_guard guard (lock);

    // The reader only ever holds the oldest ring, so none of the newer ones is in use.
    while (rings.size() > 1)
        rings.pop_back();

    if (! rings.empty() && rings.front().ring->drained())
    {
        // The reader may still be inside the oldest ring: keep it alive until
        // the reader's next call, which can no longer return it.
        if (rings.front().ring.get() == readerRing)
            retired = std::move (rings.front().ring);

        rings.clear();
    }

    rings.push_back ({ std::move (ring), format });
    rate.store (format.rate, std::memory_order_relaxed);
    current.store (rings.back().ring.get(), std::memory_order_release);

    // Release, after the ring: the block that takes the mark writes into it.
    preparedMark.store (true, std::memory_order_release);
}

void Capture::suspend()
{
    const std::lock_guard guard (lock);
    current.store (nullptr, std::memory_order_release);
}

Ring* Capture::reader (Format& format)
{
    const std::lock_guard guard (lock);
    retired.reset();

    if (rings.empty())
    {
        readerRing = nullptr;
        return nullptr;
    }

    if (rings.size() > 1 && rings.front().ring->drained())
        rings.erase (rings.begin());

    format = rings.front().format;
    readerRing = rings.front().ring.get();
    return readerRing;
}

void Capture::publish (std::uint64_t frame, const proto::Host& host) noexcept
{
    // Sequence lock: an odd count tells readers a write is under way. Each
    // word is stored with release, so a reader that sees a new word also sees
    // the odd count (no stand-alone fence, which sanitizers cannot follow).
    // There is one writer, so a load and a store count without a locked
    // instruction.
    const auto count = seq.load (std::memory_order_relaxed);
    seq.store (count + 1, std::memory_order_relaxed);

    const std::uint64_t values[9] = {
        frame,
        host.flags,
        static_cast<std::uint64_t> (host.samples),
        bitsOf (host.seconds),
        bitsOf (host.ppq),
        bitsOf (host.bpm),
        bitsOf (host.loopStart),
        bitsOf (host.loopEnd),
        std::uint64_t { host.timeSigNumerator } | (std::uint64_t { host.timeSigDenominator } << 16),
    };

    for (std::size_t i = 0; i < words.size(); ++i)
        words[i].store (values[i], std::memory_order_release);

    seq.store (count + 2, std::memory_order_release);
}

Capture::Snapshot Capture::snapshot() const noexcept
{
    std::uint64_t values[9];

    for (;;)
    {
        const auto before = seq.load (std::memory_order_acquire);

        if ((before & 1u) != 0)
            continue;

        // Acquire loads keep the second look at the counter after them.
        for (std::size_t i = 0; i < words.size(); ++i)
            values[i] = words[i].load (std::memory_order_acquire);

        if (seq.load (std::memory_order_relaxed) == before)
            break;
    }

    Snapshot out;
    out.frame = values[0];
    out.host.flags = static_cast<std::uint16_t> (values[1]);
    out.host.samples = static_cast<std::int64_t> (values[2]);
    out.host.seconds = doubleOf (values[3]);
    out.host.ppq = doubleOf (values[4]);
    out.host.bpm = doubleOf (values[5]);
    out.host.loopStart = doubleOf (values[6]);
    out.host.loopEnd = doubleOf (values[7]);
    out.host.timeSigNumerator = static_cast<std::uint16_t> (values[8] & 0xffffu);
    out.host.timeSigDenominator = static_cast<std::uint16_t> (values[8] >> 16);
    return out;
}

} // namespace bridge
