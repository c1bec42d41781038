#include "proto/SessionMessages.h"

#include "proto/Hello.h"
#include "proto/JsonIn.h"
#include "proto/JsonWriter.h"

namespace bridge::proto
{

namespace
{
    bool readOptionalBoolean (JsonIn& in, const char* name, std::optional<bool>& out)
    {
        if (! in.has (name))
            return true;

        bool value = false;
        if (! in.boolean (name, value))
            return false;

        out = value;
        return true;
    }
} // namespace

bool readControl (const void* bytes, std::size_t count, Control& control, std::string& error)
{
    JsonIn in (bytes, count);
    const bool ok = in.error().empty()
                    && readOptionalBoolean (in, "audio", control.audio)
                    && readOptionalBoolean (in, "offline", control.offline);
    error = ok ? std::string() : in.error();
    return ok;
}

std::string toJson (const Control& control)
{
    std::string out;
    bool first = true;
    const auto optionalSwitch = [&] (const char* name, const std::optional<bool>& value) {
        if (! value)
            return;
        json::key (out, first, name);
        json::boolean (out, *value);
    };

    out += '{';
    optionalSwitch ("audio", control.audio);
    optionalSwitch ("offline", control.offline);
    out += '}';
    return out;
}

bool readBye (const void* bytes, std::size_t count, Bye& bye, std::string& error)
{
    JsonIn in (bytes, count);
    bool ok = in.error().empty() && in.text ("reason", limits::byeReason, bye.reason);

    bye.detail.clear();

    if (ok && in.has ("detail"))
        ok = in.text ("detail", limits::byeDetail, bye.detail);

    error = ok ? std::string() : in.error();
    return ok;
}

std::string byeJson (const std::string& reason, const std::string& detail)
{
    std::string out;
    bool first = true;
    out += '{';
    json::key (out, first, "reason");
    json::str (out, reason);
    json::key (out, first, "detail");
    json::str (out, truncateUtf8 (detail, limits::byeDetail));
    out += '}';
    return out;
}

} // namespace bridge::proto
