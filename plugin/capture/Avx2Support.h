#pragma once

namespace bridge
{

/** Whether this machine, and the system running on it, can run AVX2 code.

    Asks the processor or the kernel directly rather than through the
    compiler's `__builtin_cpu_supports`: that builtin reads a table kept by
    the compiler's runtime, which Apple's toolchain does not link for x86_64,
    so a plug-in using it would not link there.

    May make a system call (on macOS): call it once, off the audio thread. */
bool machineRunsAvx2() noexcept;

} // namespace bridge
