#include "capture/Avx2Support.h"

#if defined(__x86_64__) || defined(__i386__)
#if defined(__APPLE__)
#include <sys/sysctl.h>
#else
#include <cpuid.h>
#endif
#endif

namespace bridge
{

#if (defined(__x86_64__) || defined(__i386__)) && defined(__APPLE__)

bool machineRunsAvx2() noexcept
{
    // The kernel answers for the processor and for itself: it reports AVX2
    // only when it also saves the wide registers on a thread switch.
    int present = 0;
    auto size = sizeof present;
    return sysctlbyname ("hw.optional.avx2_0", &present, &size, nullptr, 0) == 0 && present != 0;
}

#elif defined(__x86_64__) || defined(__i386__)

namespace
{
/** Which register states the system saves on a thread switch (XCR0). */
unsigned long long savedRegisterStates() noexcept
{
    unsigned int low = 0, high = 0;
    __asm__ volatile ("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return (static_cast<unsigned long long> (high) << 32) | low;
}
} // namespace

bool machineRunsAvx2() noexcept
{
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid (1, &eax, &ebx, &ecx, &edx) == 0)
        return false;

    // The processor has AVX and lets the system say what it saves; without
    // both, the xgetbv below would fault.
    const bool osSaves = (ecx & bit_OSXSAVE) != 0;
    const bool avx = (ecx & bit_AVX) != 0;
    if (! osSaves || ! avx)
        return false;

    // The system saves the SSE and AVX halves of the registers (bits 1 and
    // 2): otherwise a thread switch would corrupt them.
    constexpr unsigned long long sseAndAvxState = 0x6;
    if ((savedRegisterStates() & sseAndAvxState) != sseAndAvxState)
        return false;

    if (__get_cpuid_count (7, 0, &eax, &ebx, &ecx, &edx) == 0)
        return false;
    return (ebx & bit_AVX2) != 0;
}

#else

bool machineRunsAvx2() noexcept { return false; }

#endif

} // namespace bridge
