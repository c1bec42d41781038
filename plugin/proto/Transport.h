#pragma once

#include "proto/Host.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace bridge::proto
{

/** The transport state as the application reads it, in the Hello and in status. */
struct Transport
{
    bool known = false;
    bool playing = false;
    bool recording = false;
    bool looping = false;
    bool offline = false;
    std::optional<std::int64_t> samples;
    std::optional<double> seconds;
    std::optional<double> ppq;
    std::optional<double> bpm;
    std::optional<std::pair<double, double>> loop;          ///< start, end in quarter notes
    std::optional<std::pair<std::int32_t, std::int32_t>> timeSig; ///< numerator, denominator

    bool operator== (const Transport&) const = default;
};

/** The transport a Host describes: each value present only when its validity
    bit is set and the value is usable. Pure; any thread; never allocates. */
Transport transportOf (const Host& host) noexcept;

namespace json
{
    /** Writes the Transport object: all eleven keys in their fixed order, an
        absent value as null. */
    void transport (std::string& out, const Transport& transport);
} // namespace json

} // namespace bridge::proto
