#pragma once

#include "processor/PluginProcessor.h"

#include <memory>

namespace bridge
{

/** A Bridge as the host gets it: the processor, whose createEditor() opens
    the plug-in's window. Message thread; allocates. */
std::unique_ptr<BridgeProcessor> makeBridge();

} // namespace bridge
