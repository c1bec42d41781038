/*
 * Builds JSON by appending straight to a string the caller owns, so nothing is held back or
 * checked for balance. The free functions write bare values; Object and Array keep a reference to
 * the same string and add brackets and commas around them. Nesting works by handing the string
 * from member() or next() to another writer, which has to be ended before the outer one continues.
 * Doubles take a detour through a per-thread locale switch, and truncateUtf8 shortens text before
 * it is written.
 */
#include "proto/JsonWriter.h"

#include <array>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <locale.h>
#if defined(__APPLE__)
 #include <xlocale.h>
#endif

namespace bridge::proto
{

namespace
{
    bool isContinuationByte (char c) noexcept
    {
        return (static_cast<unsigned char> (c) & 0xc0u) == 0x80u;
    }

    /** Puts the calling thread in the C locale for its lifetime, so that
        printf and strtod use a period whatever the host set with setlocale.
        The floating-point to_chars and from_chars would need no locale, but
        Apple's library offers them only from macOS 13.3 and the bundles run
        from macOS 11; printf's %g and strtod exist everywhere and round
        correctly on both platforms. */
    class CLocaleScope
    {
    public:
        // uselocale returns the locale it replaces, which the destructor puts back; scopes on one
        // thread must therefore end in reverse order.
        CLocaleScope() noexcept : previous (uselocale (cLocale())) {}
        ~CLocaleScope() { uselocale (previous); }

        CLocaleScope (const CLocaleScope&) = delete;
        CLocaleScope& operator= (const CLocaleScope&) = delete;

    private:
        static locale_t cLocale() noexcept
        {
            // Made once and kept for the process: the C locale cannot fail to exist.
            static const locale_t c = newlocale (LC_ALL_MASK, "C", static_cast<locale_t> (nullptr));
            return c;
        }

        locale_t previous;
    };
} // namespace

std::string truncateUtf8 (std::string_view text, std::size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return std::string (text);

    auto cut = maxBytes;
    // text[cut] is the first byte left out, and it exists because the text is longer than
    // maxBytes. With bytes 61 C3 A9 and a limit of 2, A9 is a continuation, so cut drops to 1 and
    // only "a" stays.
    while (cut > 0 && isContinuationByte (text[cut]))
        --cut;

    return std::string (text.substr (0, cut));
}

namespace json
{
    void key (std::string& out, bool& first, std::string_view name)
    {
        if (! first)
            out += ',';
        first = false;
        out += '"';
        out += name;
        out += "\":";
    }

    void str (std::string& out, std::string_view text)
    {
        static constexpr char hex[] = "0123456789abcdef";
        out += '"';

        for (const char c : text)
        {
            // Where char is signed, UTF-8 bytes are negative and would pass the test below 0x20
            // without this cast.
            const auto byte = static_cast<unsigned char> (c);

            if (c == '"' || c == '\\')
            {
                out += '\\';
                out += c;
            }
            else if (byte < 0x20u)
            {
                out += "\\u00";
                out += hex[byte >> 4];
                out += hex[byte & 0x0fu];
            }
            else
            {
                out += c;
            }
        }

        out += '"';
    }

    void integer (std::string& out, std::int64_t value)
    {
        // The longest value, -9223372036854775808, takes 20 characters. to_chars writes no
        // terminator, so the end pointer sets the length.
        std::array<char, 24> text {};
        const auto end = std::to_chars (text.data(), text.data() + text.size(), value).ptr; // charconv: integer
        out.append (text.data(), end);
    }

    void num (std::string& out, double value)
    {
        if (! std::isfinite (value))
            return null (out);

        // Covers both snprintf and strtod, which must agree on the decimal point for the
        // comparison to work.
        const CLocaleScope inCLocale;
        std::array<char, 40> text {};
        int length = 0;

        for (const int precision : { 15, 16, 17 })
        {
            length = std::snprintf (text.data(), text.size(), "%.*g", precision, value);
            // 0.1 stops at 15 digits; 0.1 + 0.2 reads back as 0.3 at 15 and 16, so it needs 17,
            // which identifies every double and is not checked.
            if (precision == 17 || std::strtod (text.data(), nullptr) == value)
                break;
        }

        out.append (text.data(), static_cast<std::size_t> (length));
    }

    void null (std::string& out) { out += "null"; }

    void boolean (std::string& out, bool value) { out += value ? "true" : "false"; }

    Object::Object (std::string& text) : out (text) { out += '{'; }

    std::string& Object::member (std::string_view name)
    {
        if (! first)
            out += ',';
        first = false;
        // Qualified because Object's own str hides the free function here.
        json::str (out, name);
        out += ':';
        return out;
    }

    Object& Object::str (std::string_view name, std::string_view text)
    {
        json::str (member (name), text);
        return *this;
    }

    Object& Object::integer (std::string_view name, std::int64_t value)
    {
        json::integer (member (name), value);
        return *this;
    }

    Object& Object::count (std::string_view name, std::uint64_t value)
    {
        // Kept apart from integer(), whose signed parameter would turn counts from 2^63 up
        // negative.
        std::array<char, 24> text {};
        const auto end = std::to_chars (text.data(), text.data() + text.size(), value).ptr; // charconv: integer
        member (name).append (text.data(), end);
        return *this;
    }

    Object& Object::num (std::string_view name, double value)
    {
        json::num (member (name), value);
        return *this;
    }

    Object& Object::boolean (std::string_view name, bool value)
    {
        json::boolean (member (name), value);
        return *this;
    }

    Object& Object::null (std::string_view name)
    {
        json::null (member (name));
        return *this;
    }

    // No destructor does this, so an object left without end() stays open in the text.
    void Object::end() { out += '}'; }

    Array::Array (std::string& text) : out (text) { out += '['; }

    std::string& Array::next()
    {
        if (! first)
            out += ',';
        first = false;
        return out;
    }

    void Array::end() { out += ']'; }
} // namespace json

} // namespace bridge::proto
