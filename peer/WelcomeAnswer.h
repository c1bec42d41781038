#pragma once

#include "Options.h"

#include "proto/Hello.h"

#include <string>

namespace peer
{

/** The Welcome the peer answers a Hello with, under the options' policy:
    accepted, or refused with the options' reason; the bridge's own id kept,
    or a fresh one when the policy gives every bridge one or the Hello's is no
    bridge id. Allocates. */
bridge::proto::Welcome welcomeFor (const Options& options, const std::string& helloId);

} // namespace peer
