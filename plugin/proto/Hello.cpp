/*
 * Writes the Hello and the Welcome as JSON and reads a Welcome back. Both writers emit their keys
 * in the order of the calls, pass one `first` flag through all keys of an object, and cut limited
 * texts with truncateUtf8(). readWelcome() goes the other way through a JsonIn and hands on the
 * first error that reader met.
 */
#include "proto/Hello.h"

#include "proto/JsonIn.h"
#include "proto/JsonWriter.h"

#include <cmath>

namespace bridge::proto
{

std::int64_t roundedRate (double rate) noexcept
{
    // std::llround rounds halves away from zero; a rate that cannot be an
    // integer at all is sent as 0 rather than as an undefined conversion.
    if (! std::isfinite (rate) || std::fabs (rate) >= 9.2e18)
        return 0;
    // The bound above lies just under 2^63, about 9.22e18, so the rounded value fits 64 bits;
    // 44100.5 becomes 44101.
    return std::llround (rate);
}

std::string toJson (const Hello& hello)
{
    using limits::unlimited;
    std::string out;
    bool first = true;

    const auto text = [&] (const char* name, const std::string& value, std::size_t limit) {
        json::key (out, first, name);
        json::str (out, truncateUtf8 (value, limit));
    };
    // An absent value still writes its key, with null, so every Hello has the same set of keys.
    const auto optionalText = [&] (const char* name, const std::optional<std::string>& value, std::size_t limit) {
        json::key (out, first, name);
        if (value)
            json::str (out, truncateUtf8 (*value, limit));
        else
            json::null (out);
    };
    const auto number = [&] (const char* name, std::int64_t value) {
        json::key (out, first, name);
        json::integer (out, value);
    };

    out += '{';
    text ("plugin", hello.plugin, limits::plugin);
    text ("build", hello.build, unlimited);
    text ("format", hello.format, unlimited);

    json::key (out, first, "host");
    {
        // The nested object has a first key of its own, so it cannot share the outer flag, which
        // earlier keys have already used.
        bool hostFirst = true;
        out += '{';
        json::key (out, hostFirst, "name");
        json::str (out, truncateUtf8 (hello.hostName, limits::hostName));
        json::key (out, hostFirst, "version");
        json::str (out, truncateUtf8 (hello.hostVersion, limits::hostVersion));
        out += '}';
    }

    number ("pid", hello.pid);
    number ("parentPid", hello.parentPid);
    text ("id", hello.id, unlimited);
    text ("role", hello.role, unlimited);
    optionalText ("pair", hello.pair, unlimited);
    text ("name", hello.name, limits::name);
    optionalText ("project", hello.project, limits::project);
    number ("rate", roundedRate (hello.rate));
    number ("channels", hello.channels);
    number ("maxFrames", hello.maxFrames);
    number ("frame", static_cast<std::int64_t> (hello.frame));

    json::key (out, first, "transport");
    json::transport (out, hello.transport);
    out += '}';
    return out;
}

bool isBridgeId (std::string_view text) noexcept
{
    // An empty text fails on its length, and upper-case A to F fail the search.
    return text.size() == limits::id && text.find_first_not_of ("0123456789abcdef") == std::string_view::npos;
}

bool readWelcome (const void* bytes, std::size_t count, Welcome& welcome, std::string& error)
{
    JsonIn in (bytes, count);

    // Success also clears an error text the caller still holds from an earlier call.
    const auto finish = [&] (bool ok) {
        error = ok ? std::string() : in.error();
        return ok;
    };

    // The constructor has already parsed the payload; anything but a JSON object has set the error
    // by now.
    if (! in.error().empty())
        return finish (false);

    // The chain stops at the first key that is missing or of the wrong type, and the error is that
    // key's name: without "version" it reads "version", with app and accept already filled.
    if (! in.boolean ("accept", welcome.accept)
        || ! in.text ("app", limits::app, welcome.app)
        || ! in.text ("version", limits::version, welcome.version))
        return finish (false);

    if (welcome.accept)
    {
        // A Welcome reused after a refusal must not keep the old reason; one sent along with an
        // acceptance is not read.
        welcome.reason.reset();
    }
    else
    {
        // Read into a local first, so a failed read leaves welcome.reason as it was.
        std::string reason;
        if (! in.text ("reason", limits::reason, reason))
            return finish (false);
        welcome.reason = reason;
    }

    if (! in.text ("id", limits::id, welcome.id))
        return finish (false);

    if (! isBridgeId (welcome.id))
    {
        // The key was read as text, so the reader has no error to give; finish (false) would
        // return an empty one.
        error = "id";
        return false;
    }

    return finish (true);
}

std::string toJson (const Welcome& welcome)
{
    std::string out;
    bool first = true;
    const auto text = [&] (const char* name, const std::string& value, std::size_t limit) {
        json::key (out, first, name);
        json::str (out, truncateUtf8 (value, limit));
    };

    out += '{';
    json::key (out, first, "accept");
    // A refusal needs its "reason" key even when the text is empty, because readWelcome() fails
    // without it.
    json::boolean (out, welcome.accept);
    text ("app", welcome.app, limits::app);
    text ("version", welcome.version, limits::version);
    // The reason belongs to a refusal: a reader ignores it otherwise.
    if (! welcome.accept)
        text ("reason", welcome.reason.value_or (std::string()), limits::reason);
    text ("id", welcome.id, limits::id);
    out += '}';
    return out;
}

} // namespace bridge::proto
