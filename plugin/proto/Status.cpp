#include "proto/Status.h"

#include "proto/Hello.h"
#include "proto/JsonWriter.h"

namespace bridge::proto
{

bool StatusPatch::empty() const noexcept
{
    return ! (role || pair || project || name || rate || channels || maxFrames || frame || transport);
}

std::string statusJson (const StatusPatch& patch)
{
    std::string out;
    bool first = true;

    const auto nullableText = [&] (const char* name, const std::optional<std::string>& value, std::size_t limit) {
        json::key (out, first, name);
        if (value)
            json::str (out, truncateUtf8 (*value, limit));
        else
            json::null (out);
    };

    out += '{';
    if (patch.role)
    {
        json::key (out, first, "role");
        json::str (out, *patch.role);
    }
    if (patch.pair)
        nullableText ("pair", *patch.pair, limits::unlimited);
    if (patch.name)
        nullableText ("name", *patch.name, limits::name);
    if (patch.project)
        nullableText ("project", *patch.project, limits::project);
    if (patch.rate)
    {
        json::key (out, first, "rate");
        json::integer (out, roundedRate (*patch.rate));
    }
    if (patch.channels)
    {
        json::key (out, first, "channels");
        json::integer (out, *patch.channels);
    }
    if (patch.maxFrames)
    {
        json::key (out, first, "maxFrames");
        json::integer (out, *patch.maxFrames);
    }
    if (patch.frame)
    {
        json::key (out, first, "frame");
        json::integer (out, static_cast<std::int64_t> (*patch.frame));
    }
    if (patch.transport)
    {
        json::key (out, first, "transport");
        json::transport (out, *patch.transport);
    }
    out += '}';
    return out;
}

} // namespace bridge::proto
