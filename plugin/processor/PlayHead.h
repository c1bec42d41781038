#pragma once

#include "proto/Host.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace bridge
{

/** The block's Host as the play head describes it: `offline` when the host
    renders offline; `known` and the transport flags when the play head gives
    a position; each value the position holds with its flag (time-signature
    numbers clamped to 0...65535); then every value that is not usable is
    dropped with its flag (Host::sanitised). Audio thread; never allocates,
    never waits (as far as the host's play head does not). */
proto::Host readPlayHead (const juce::AudioPlayHead* playHead, bool offline) noexcept;

} // namespace bridge
