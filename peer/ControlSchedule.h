#pragma once

#include "Options.h"

#include "proto/SessionMessages.h"

#include <cstddef>
#include <optional>

namespace peer
{

/** The Controls the options make the peer send a session: the first one
    right after an accepting Welcome, then those of --schedule, each once
    its time after the Welcome has come. The peer's loop only. */
class ControlSchedule
{
public:
    /** Reads `options`, which must outlive it. */
    explicit ControlSchedule (const Options& optionsToRead) noexcept : options (optionsToRead) {}

    /** The Control that follows an accepting Welcome. */
    bridge::proto::Control first() const;

    /** The next scheduled Control once `sinceWelcomeMs` has reached its
        time, each one once; nothing when none is due. */
    std::optional<bridge::proto::Control> nextDue (double sinceWelcomeMs);

    /** When the next scheduled Control comes, in milliseconds after the
        Welcome; nothing when none will. */
    std::optional<double> nextTimeMs() const noexcept;

private:
    const Options& options;
    std::size_t next = 0;
};

} // namespace peer
