#pragma once

#include <cstddef>
#include <cstdint>

namespace bridge
{

/** Fills `out` with `count` bytes from the operating system's secure random
    source (the Security framework on Apple, getrandom on Linux). Returns false
    when the source fails; `out` then holds nothing usable.
    Any thread but the audio thread (it is a system call); never allocates. */
bool secureRandomBytes (std::uint8_t* out, std::size_t count) noexcept;

/** While one of these exists, secureRandomBytes fails as a broken source
    would: tests use it to see what the plug-in does without random bytes. */
class ScopedRandomFailure
{
public:
    ScopedRandomFailure() noexcept;
    ~ScopedRandomFailure();

    ScopedRandomFailure (const ScopedRandomFailure&) = delete;
    ScopedRandomFailure& operator= (const ScopedRandomFailure&) = delete;
};

} // namespace bridge
