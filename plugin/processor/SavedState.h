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

/** The id that a saved-state blob carries, or nothing when the blob is not
    ours or its id is not 32 lower-case hexadecimal characters. Only the
    document element's tag and attributes are read: its children are never
    parsed, so no blob can make the parser recurse deeply. Any thread but the
    audio thread; allocates. */
std::optional<std::string> idFromSavedState (const void* data, int sizeInBytes);

} // namespace bridge
