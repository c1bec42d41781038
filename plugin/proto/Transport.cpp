#include "proto/Transport.h"

#include "proto/JsonWriter.h"

namespace bridge::proto
{

Transport transportOf (const PlayState& host) noexcept
{
    const auto usable = host.sanitised();

    Transport t;
    t.known = usable.has (PlayState::known);
    t.playing = usable.has (PlayState::playing);
    t.recording = usable.has (PlayState::recording);
    t.looping = usable.has (PlayState::looping);
    t.offline = usable.has (PlayState::offline);
    if (usable.has (PlayState::hasSamples))
        t.samples = usable.samples;
    if (usable.has (PlayState::hasSeconds))
        t.seconds = usable.seconds;
    if (usable.has (PlayState::hasPpq))
        t.ppq = usable.ppq;
    if (usable.has (PlayState::hasBpm))
        t.bpm = usable.bpm;
    if (usable.has (PlayState::hasLoop))
        t.loop = std::pair { usable.loopStart, usable.loopEnd };
    if (usable.has (PlayState::hasTimeSig))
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
