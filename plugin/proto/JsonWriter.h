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

    /** Writes one object into `out`: the opening brace at once, then each
        member's name (escaped as str() escapes), value and the comma before
        it, and the closing brace on end(). Values are written as the
        functions above write them; a
        nested object or array is written by the caller into the text that
        member() returns. One writer per object; not copyable. */
    class Object
    {
    public:
        explicit Object (std::string& out);

        Object (const Object&) = delete;
        Object& operator= (const Object&) = delete;

        Object& str (std::string_view name, std::string_view text);
        Object& integer (std::string_view name, std::int64_t value);
        /** A count, in decimal, whatever its size. */
        Object& count (std::string_view name, std::uint64_t value);
        Object& num (std::string_view name, double value);
        Object& boolean (std::string_view name, bool value);
        Object& null (std::string_view name);

        /** Writes the member's name; the caller writes its value next. */
        std::string& member (std::string_view name);

        /** Writes the closing brace. */
        void end();

    private:
        std::string& out;
        bool first = true;
    };

    /** Writes one array into `out`: the opening bracket at once, the comma
        before every element but the first on next(), the closing bracket on
        end(). The caller writes each element into the text next() returns. */
    class Array
    {
    public:
        explicit Array (std::string& out);

        Array (const Array&) = delete;
        Array& operator= (const Array&) = delete;

        std::string& next();
        void end();

    private:
        std::string& out;
        bool first = true;
    };
} // namespace json

} // namespace bridge::proto
