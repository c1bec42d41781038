#pragma once

namespace bridge
{

/** A descriptor that a wait over sockets can watch, and that any thread can
    make readable to cut that wait short: an eventfd on Linux, a pipe
    elsewhere, both close-on-exec and non-blocking. Signals merge: however
    many come before drain(), the wait ends once.
    Made and destroyed by one thread; signal() from any thread. */
class Wakeup
{
public:
    /** Opens the descriptor; when the system has none to give, isValid() says so. */
    Wakeup() noexcept;
    ~Wakeup();

    Wakeup (const Wakeup&) = delete;
    Wakeup& operator= (const Wakeup&) = delete;

    bool isValid() const noexcept { return readEnd >= 0; }

    /** The descriptor to watch for reading; -1 when not valid. */
    int descriptor() const noexcept { return readEnd; }

    /** Makes the descriptor readable until the next drain(). Any thread but
        the audio thread (a system call); never allocates, never blocks. */
    void signal() noexcept;

    /** Takes back every signal so far. The thread that waits; never
        allocates, never blocks. */
    void drain() noexcept;

private:
    int readEnd = -1;
    int writeEnd = -1; ///< the same descriptor as readEnd for an eventfd
};

} // namespace bridge
