#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <string>

namespace bridge
{

/** The saved state of a bridge: the framework's XML blob (magic "VC2!", text
    length, text, a terminating 0) whose text is one line,
    `<?xml version="1.0" encoding="UTF-8"?> <SonderineBridge id="..." role="live"/>`.
    Fills `destination`, replacing what it held. Message thread; allocates. */
void writeSavedState (juce::MemoryBlock& destination, const std::string& id);

} // namespace bridge
