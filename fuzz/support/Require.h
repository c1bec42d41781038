#pragma once

#include <cstdio>
#include <cstdlib>

namespace fuzz
{

/** Stops the run when a property of the code under test does not hold:
    libFuzzer records the abort as a crash, together with the input. Unlike
    assert() it cannot be compiled away. */
inline void require (bool holds, const char* property)
{
    if (holds)
        return;
    std::fprintf (stderr, "property does not hold: %s\n", property);
    std::abort();
}

} // namespace fuzz
