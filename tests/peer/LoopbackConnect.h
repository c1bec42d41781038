#pragma once

#include <cstdint>

/** A blocking TCP socket connected to 127.0.0.1:`port` within `timeoutMs`,
    or -1. A server that stopped accepting leaves its queue full, and a plain
    connect to it would wait for minutes. */
int connectWithin (std::uint16_t port, int timeoutMs);
