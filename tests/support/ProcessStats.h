#pragma once

#include <cstddef>

#if defined(__APPLE__)
 #include <mach/mach.h>
#else
 #include <fstream>
 #include <unistd.h>
#endif

namespace testing_support
{

/** Resident memory of this process in bytes, or 0 when the system does not say. */
inline std::size_t residentBytes()
{
#if defined(__APPLE__)
    mach_task_basic_info_data_t info {};
    mach_msg_type_number_t count = MACH_TASK_BASIC_INFO_COUNT;
    if (task_info (mach_task_self(), MACH_TASK_BASIC_INFO, reinterpret_cast<task_info_t> (&info), &count) != KERN_SUCCESS)
        return 0;
    return static_cast<std::size_t> (info.resident_size);
#else
    std::ifstream statm ("/proc/self/statm");
    std::size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<std::size_t> (sysconf (_SC_PAGESIZE));
#endif
}

} // namespace testing_support
