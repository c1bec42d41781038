#pragma once

#include <cstddef>

namespace bridge::proto
{

/** Whether `count` bytes are well-formed UTF-8 to the letter: every sequence
    complete, in its shortest form, and neither a surrogate nor beyond
    U+10FFFF. A 0 byte is a character like any other here.

    JUCE's own check stops at the first 0 byte and lets longer forms of a
    character pass, and its decoder then reads them as the character they
    spell: 0xC0 0xB9 is a '9' to its parsers. Whatever checks text byte by
    byte before JUCE reads it must first know that the bytes mean what they
    say. Any thread; never allocates. */
bool isWellFormedUtf8 (const char* text, std::size_t count) noexcept;

} // namespace bridge::proto
