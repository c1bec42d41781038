#pragma once

#include "Options.h"

namespace peer
{

/** Where the fault chosen with --fault shows in a connection, so that each
    check of the conformance kit can be seen to catch the peer that has it.
    With Fault::None every answer is the protocol's. */
class FaultInjection
{
public:
    explicit FaultInjection (Fault chosen) noexcept : fault (chosen) {}

    /** How long the challenge waits after the greeting; 0 sends it at once. */
    double challengeDelayMs() const noexcept;

    /** Whether a client proof that does not match is taken as right. */
    bool acceptsWrongProof() const noexcept;

    /** Whether a quiet session gets a keep-alive frame every second. */
    bool sendsKeepAlives() const noexcept;

    /** Whether the socket is still read once the Welcome is out. */
    bool readsInSession() const noexcept;

private:
    Fault fault;
};

} // namespace peer
