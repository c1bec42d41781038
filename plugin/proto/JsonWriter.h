#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace bridge::proto
{

/** Cuts a text to at most `maxBytes` bytes without ending inside a UTF-8
    sequence: the character that straddles the limit is dropped whole. */
std::string truncateUtf8 (std::string_view text, std::size_t maxBytes);

/** The writing helpers for every JSON text the plug-in sends. They append to
    one growing text, compactly and in the order the caller writes, so the
    exact bytes of keys, strings and numbers are fixed here. Objects and arrays
    are opened and closed by the caller writing the brackets and commas.
    Any thread; they allocate as the text grows. */
namespace json
{
    /** Writes a comma unless `first`, clears `first`, then "name": (the name
        is a fixed ASCII identifier and is not escaped). */
    void key (std::string& out, bool& first, std::string_view name);

    /** Writes a JSON string: quotation mark and backslash escaped, control
        bytes as \u00XX in lower case, every other byte (UTF-8 included)
        unchanged. Invalid UTF-8 passes through byte for byte. */
    void str (std::string& out, std::string_view text);

    /** Writes a signed 64-bit integer in decimal. */
    void integer (std::string& out, std::int64_t value);

    /** Writes the shortest of 15, 16 and 17 significant digits that reads
        back as the same double, in %g form with a period whatever the process
        locale; NaN and infinities as null. */
    void num (std::string& out, double value);

    /** Writes `null`. */
    void null (std::string& out);

    /** Writes `true` or `false`. */
    void boolean (std::string& out, bool value);
} // namespace json

} // namespace bridge::proto
