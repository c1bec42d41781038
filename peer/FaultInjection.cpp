#include "FaultInjection.h"

namespace peer
{

namespace
{
    // Longer than the 2 s a bridge gives the challenge, so a bridge that
    // waits for it longer than that is caught.
    constexpr double lateChallengeDelayMs = 2500.0;
} // namespace

double FaultInjection::challengeDelayMs() const noexcept
{
    return fault == Fault::LateChallenge ? lateChallengeDelayMs : 0.0;
}

bool FaultInjection::acceptsWrongProof() const noexcept
{
    return fault == Fault::AcceptWrongProof;
}

bool FaultInjection::sendsKeepAlives() const noexcept
{
    return fault != Fault::NoKeepAlive;
}

bool FaultInjection::readsInSession() const noexcept
{
    return fault != Fault::StopReading;
}

} // namespace peer
