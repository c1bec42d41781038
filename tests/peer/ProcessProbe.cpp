/*
 * Reads a process's figures from its entries under /proc, opening them afresh on each call and
 * keeping no state. The CPU time and the wake-ups are running totals, so a caller measures a
 * stretch of time by subtracting two readings, after checking for the value that stands for
 * failure.
 */
#include "ProcessProbe.h"

#if defined(__linux__)

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <unistd.h>

double cpuSeconds (pid_t pid)
{
    std::ifstream file ("/proc/" + std::to_string (pid) + "/stat");
    std::string stat;
    std::getline (file, stat);

    // The command name, in parentheses, may hold spaces: the fields are
    // counted from after its closing one, where field 3 (the state) begins.
    const auto nameEnd = stat.rfind (')');
    // Also the way out when the file could not be opened, as the line is then empty.
    if (nameEnd == std::string::npos)
        return -1.0;
    std::istringstream fields (stat.substr (nameEnd + 1));
    std::string skipped;
    // Drops fields 3 to 13, eleven words, so that the next two read are 14 and 15.
    for (int field = 3; field < 14; ++field)
        fields >> skipped;
    unsigned long long userTicks = 0, systemTicks = 0; // fields 14 and 15
    if (! (fields >> userTicks >> systemTicks))
        return -1.0;
    // The kernel counts in clock ticks: at 100 a second, 250 ticks give 2.5 seconds.
    return static_cast<double> (userTicks + systemTicks) / static_cast<double> (sysconf (_SC_CLK_TCK));
}

// Counts the entries of the fd folder, one for each descriptor. A folder that cannot be read gives
// 0, and a process asking about itself also counts the descriptor that this listing holds open.
std::size_t openDescriptors (pid_t pid)
{
    std::error_code error;
    std::filesystem::directory_iterator entries ("/proc/" + std::to_string (pid) + "/fd", error);
    return error ? 0 : static_cast<std::size_t> (std::distance (entries, std::filesystem::directory_iterator()));
}

long long wakeUps (pid_t pid)
{
    std::ifstream file ("/proc/" + std::to_string (pid) + "/status");
    const std::string key = "voluntary_ctxt_switches:";
    for (std::string line; std::getline (file, line);)
        if (line.rfind (key, 0) == 0)
            return std::stoll (line.substr (key.size()));
    return -1;
}

#endif
