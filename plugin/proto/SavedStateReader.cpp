#include "proto/SavedStateReader.h"

#include "proto/BridgeId.h"
#include "proto/LittleEndian.h"
#include "proto/Utf8.h"

#include <juce_core/juce_core.h>

#include <cstring>

namespace bridge
{

std::optional<std::string> idFromSavedState (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes < 9)
        return std::nullopt;

    const auto* bytes = static_cast<const std::uint8_t*> (data);

    if (proto::le::load<std::uint32_t> (bytes) != savedStateMagic)
        return std::nullopt;

    const auto length = static_cast<std::int32_t> (proto::le::load<std::uint32_t> (bytes + 4));

    if (length < 1)
        return std::nullopt;

    // The text ends at its length, at the end of the data or at a 0 byte,
    // whichever comes first; a copy gives it the terminator the parser needs.
    const auto available = std::min (static_cast<std::size_t> (length), static_cast<std::size_t> (sizeInBytes - 8));
    const auto* text = reinterpret_cast<const char*> (bytes + 8);
    const std::string copy (text, strnlen (text, available));

    // JUCE's strings step through UTF-8 trusting each lead byte, so text that
    // is not UTF-8 would make the parser read past its end, and JUCE's own
    // check lets longer forms of a character through.
    if (! proto::isWellFormedUtf8 (copy.data(), copy.size()))
        return std::nullopt;

    // The plug-in writes no document type, and JUCE expands the entities of
    // one without a bound: an entity that names itself recurses until the
    // stack runs out.
    if (copy.find ("<!DOCTYPE") != std::string::npos)
        return std::nullopt;

    juce::XmlDocument document (juce::String::fromUTF8 (copy.data(), static_cast<int> (copy.size())));
    const auto element = document.getDocumentElement (true);

    if (element == nullptr || ! element->getTagName().equalsIgnoreCase (savedStateTag))
        return std::nullopt;

    auto id = element->getStringAttribute ("id").toStdString();

    if (! isBridgeId (id))
        return std::nullopt;

    return id;
}

} // namespace bridge
