#pragma once

namespace bridge
{

/** Names the calling thread as debuggers, profilers and the system's thread
    lists show it. Linux keeps at most 15 characters and macOS names only the
    calling thread, so a thread names itself, first thing, in at most 15.
    Failure leaves the name as it was. Any thread; never allocates. */
void nameCallingThread (const char* name) noexcept;

} // namespace bridge
