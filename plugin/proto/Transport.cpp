#include "proto/Transport.h"

#include "proto/JsonWriter.h"

namespace bridge::proto::json
{

namespace
{
    template <typename Value, typename Write>
    void optional (std::string& out, const std::optional<Value>& value, Write write)
    {
        if (value)
            write (out, *value);
        else
            null (out);
    }
} // namespace

void transport (std::string& out, const Transport& t)
{
    bool first = true;
    out += '{';
    key (out, first, "known");
    boolean (out, t.known);
    key (out, first, "playing");
    boolean (out, t.playing);
    key (out, first, "recording");
    boolean (out, t.recording);
    key (out, first, "looping");
    boolean (out, t.looping);
    key (out, first, "offline");
    boolean (out, t.offline);
    key (out, first, "samples");
    optional (out, t.samples, integer);
    key (out, first, "seconds");
    optional (out, t.seconds, num);
    key (out, first, "ppq");
    optional (out, t.ppq, num);
    key (out, first, "bpm");
    optional (out, t.bpm, num);
    key (out, first, "loop");
    optional (out, t.loop, [] (std::string& o, const std::pair<double, double>& loop) {
        o += '[';
        num (o, loop.first);
        o += ',';
        num (o, loop.second);
        o += ']';
    });
    key (out, first, "timeSig");
    optional (out, t.timeSig, [] (std::string& o, const std::pair<std::int32_t, std::int32_t>& sig) {
        o += '[';
        integer (o, sig.first);
        o += ',';
        integer (o, sig.second);
        o += ']';
    });
    out += '}';
}

} // namespace bridge::proto::json
