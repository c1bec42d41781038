#pragma once

#include <cstdint>
#include <vector>

struct pollfd;

namespace peer
{

/** A wait over many descriptors whose set is kept from one wait to the
    next: a descriptor is added once with a token of the caller's, changed
    only when what it waits for changes, and removed before it is closed.
    A wait then hands back only the descriptors that are ready, and nothing
    is listed again between waits.

    Two ways, one contract: the system's event interface (epoll, on Linux),
    where a wait costs what is ready rather than what is watched; and poll()
    over the kept list, for systems without it (and for the tests here).

    Readiness as the plug-in's poller reports it: bit 0 when readable (or in
    error or hung up, so that the next recv says which), bit 1 when writable.
    One thread; allocates only while adding. */
class ReadySet
{
public:
    enum class Kind
    {
        System,   ///< epoll where there is one, else the kept poll list
        KeptPoll, ///< poll() over the kept list, wherever
    };

    explicit ReadySet (Kind kind = Kind::System);
    ~ReadySet();

    ReadySet (const ReadySet&) = delete;
    ReadySet& operator= (const ReadySet&) = delete;

    /** False when the system refused the event descriptor: nothing can be waited on. */
    bool isValid() const noexcept;

    /** Watches `descriptor` for reading when `read`, for writing when
        `write`; ready ones come back with `token`. False when refused. */
    bool add (int descriptor, std::uint64_t token, bool read, bool write);

    /** What an added descriptor waits for now. False when refused. */
    bool change (int descriptor, std::uint64_t token, bool read, bool write) noexcept;

    /** Stops watching `descriptor`; to be called before it is closed. */
    void remove (int descriptor) noexcept;

    struct Ready
    {
        std::uint64_t token = 0;
        int readiness = 0;
    };

    /** Waits at most `timeoutMs` (a negative one: without end) for any
        watched descriptor: the number ready, 0 on a time-out or an
        interrupted wait, -1 on failure. */
    int wait (int timeoutMs) noexcept;

    /** The `i`th ready descriptor of the last wait, below what it returned. */
    const Ready& ready (int i) const noexcept { return readyList[static_cast<std::size_t> (i)]; }

private:
    int waitEvents (int timeoutMs) noexcept;
    int waitKeptPoll (int timeoutMs) noexcept;
    std::size_t slotOf (int descriptor) const noexcept;

    bool usesEvents = false;           ///< epoll; else the kept poll list
    int eventFd = -1;                  ///< epoll's
    std::vector<pollfd> entries;       ///< the kept poll list
    std::vector<std::uint64_t> tokens; ///< beside it, slot for slot
    std::vector<Ready> readyList;      ///< as long as what is watched, so a wait never allocates
    std::size_t watched = 0;
};

} // namespace peer
