#include "proto/Transport.h"

#include "proto/JsonWriter.h"

namespace bridge::proto
{

Transport transportOf (const Host& host) noexcept
{
    const auto usable = host.sanitised();

    Transport t;
    t.known = usable.has (Host::known);
    t.playing = usable.has (Host::playing);
    t.recording = usable.has (Host::recording);
    t.looping = usable.has (Host::looping);
    t.offline = usable.has (Host::offline);
    if (usable.has (Host::hasSamples))
        t.samples = usable.samples;
    if (usable.has (Host::hasSeconds))
        t.seconds = usable.seconds;
    if (usable.has (Host::hasPpq))
        t.ppq = usable.ppq;
    if (usable.has (Host::hasBpm))
        t.bpm = usable.bpm;
    if (usable.has (Host::hasLoop))
        t.loop = std::pair { usable.loopStart, usable.loopEnd };
    if (usable.has (Host::hasTimeSig))
        t.timeSig = std::pair<std::int32_t, std::int32_t> { usable.timeSigNumerator, usable.timeSigDenominator };
    return t;
}

} // namespace bridge::proto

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
