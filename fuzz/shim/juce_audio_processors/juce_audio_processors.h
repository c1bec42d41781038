#pragma once

// Stands in for JUCE's processor module when SavedState.cpp is compiled for
// fuzzing. The saved state is read with juce_core alone; only its writer
// calls the processor module, which would bring JUCE's graphics and GUI
// modules (and their static colours) into a target that never draws. The
// targets never write a state, so the writer's one call stops the run.

#include <juce_core/juce_core.h>

#include <cstdio>
#include <cstdlib>

namespace juce
{

struct AudioProcessor
{
    static void copyXmlToBinary (const XmlElement&, MemoryBlock&)
    {
        std::fputs ("the fuzz build cannot write a saved state\n", stderr);
        std::abort();
    }
};

} // namespace juce
