#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>

namespace bridge::proto
{

/** One received JSON object with typed, bounded access to its members.

    Built on the stack by a message reader, read and discarded; it owns copies
    of everything it holds. Only the first error is kept: a reader that goes on
    after a failure still reports the first cause. Never throws. Any thread;
    allocates. */
class JsonIn
{
public:
    /** The three construction errors. */
    static constexpr const char* notUtf8 = "not UTF-8";
    static constexpr const char* notJson = "not JSON";
    static constexpr const char* notObject = "not a JSON object";

    /** Deepest nesting of arrays and objects accepted. The parser recurses
        once per level, so a flood of opening brackets from a peer would
        otherwise run the host's stack out; no message is more than two deep. */
    static constexpr int maxDepth = 64;

    /** Parses `count` bytes (`bytes` may be null when `count` is 0). Afterwards
        `error()` is empty exactly when the root is a JSON object. */
    JsonIn (const void* bytes, std::size_t count);

    const std::string& error() const noexcept { return firstError; }

    /** Whether the object has a member of this name; a `null` member counts. */
    bool has (const char* name) const;

    /** An integral JSON number within min..max (inclusive). */
    bool integer (const char* name, std::int64_t min, std::int64_t max, std::int64_t& out);

    /** A JSON string, cut without splitting a character to `maxBytes`. */
    bool text (const char* name, std::size_t maxBytes, std::string& out);

    /** A JSON `true` or `false`. */
    bool boolean (const char* name, bool& out);

    /** The raw member, or null when absent or the root is not an object: for
        shapes the typed reads do not cover, such as a fixed-length array. */
    const juce::var* member (const char* name) const;

    /** The whole object as parsed (void after an error), its members in the
        order they were sent: for checks of the message's shape. */
    const juce::var& object() const noexcept { return root; }

private:
    bool fail (const char* reason);

    std::string firstError;
    juce::var root;
};

} // namespace bridge::proto
