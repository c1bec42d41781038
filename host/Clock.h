#pragma once

#include <cstdint>
#include <ctime>

namespace host
{

/** CLOCK_MONOTONIC in nanoseconds: the clock the timing files and the
    reference peer's arrival times are both read from. Any thread; no allocation. */
inline std::int64_t monotonicNanoseconds() noexcept
{
    timespec now {};
    clock_gettime (CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t> (now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

} // namespace host
