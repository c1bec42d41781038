#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace finder
{

/** The one item the extension adds to the context menu. */
inline constexpr const char* menuTitle = "Inspect with Sonderine";

/** Whether a byte of a path stays as it is in a "file" value: ASCII letters
    and digits, "@" and ! $ ' ( ) * , - . / : ; ? _ ~. These are the bytes a
    URL query allows, less "+", "&" and "=", which would let a path read as a
    space or as the start of another item. Any thread; never allocates. */
bool staysUnencoded (std::uint8_t byte) noexcept;

/** Appends `bytes` percent-encoded: every byte that does not stay as it is
    becomes "%" and two upper-case hexadecimal digits. UTF-8 is encoded byte by
    byte, so the application decodes exactly the path's bytes. Any thread;
    allocates as `out` grows. */
void appendPercentEncoded (std::string& out, std::string_view bytes);

/** The URL that hands files to the application:
    sonderine://inspect?file=<path 1>&file=<path 2>... with one percent-encoded
    "file" item per path, in the given order. Nothing for an empty list, since
    an URL without a file asks the application for nothing. Any thread;
    allocates the result. */
std::optional<std::string> inspectUrl (std::span<const std::string> paths);

} // namespace finder
