#include "capture/Avx2Support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#if defined(__linux__) && (defined(__x86_64__) || defined(__i386__))
// The kernel lists avx2 among a processor's flags only when the processor has
// it and the kernel saves its registers: the same two questions the plug-in
// asks the processor itself.
TEST (Avx2Support, AgreesWithTheKernelsFlags)
{
    std::ifstream cpuinfo ("/proc/cpuinfo");
    std::string line;
    bool listed = false, found = false;
    while (! found && std::getline (cpuinfo, line))
    {
        if (line.rfind ("flags", 0) == 0)
        {
            found = true;
            listed = (line + " ").find (" avx2 ") != std::string::npos;
        }
    }
    ASSERT_TRUE (found) << "no flags line in /proc/cpuinfo";
    EXPECT_EQ (bridge::machineRunsAvx2(), listed);
}
#endif

#if ! (defined(__x86_64__) || defined(__i386__))
TEST (Avx2Support, IsNeverClaimedOffX86)
{
    EXPECT_FALSE (bridge::machineRunsAvx2());
}
#endif
