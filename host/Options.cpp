/*
 * Turns command-line arguments into a checked set of options, or into one error text when
 * something cannot be accepted. parseOptions() walks the arguments once and checks the values one
 * by one, then applies the rules that join several flags, and only then parses the script, so
 * --script may stand before the flags it depends on. parseScript() splits the script into timed
 * actions and sorts them; checkScript() then compares them with the tracks and the output folder.
 * The small number parsers accept a text only when the whole of it fits.
 */
#include "Options.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace host
{

namespace
{
    // The end pointer must reach the end of the text, so "5s" is refused, as are an empty text and
    // the infinities and NaN that strtod can read. `out` is overwritten even when the result is
    // false.
    bool parseDouble (const std::string& text, double& out)
    {
        char* end = nullptr;
        out = std::strtod (text.c_str(), &end);
        return ! text.empty() && end == text.c_str() + text.size() && std::isfinite (out);
    }

    // from_chars() takes no leading space or plus sign and reports a number too large for an int,
    // so "+5", " 5", "5.0" and "99999999999" are refused.
    bool parseInt (const std::string& text, int& out)
    {
        const auto* end = text.data() + text.size();
        const auto result = std::from_chars (text.data(), end, out);
        return ! text.empty() && result.ec == std::errc() && result.ptr == end;
    }

    // Empty parts are kept: "Kick,,Bass" gives three, a trailing separator adds an empty last one,
    // and an empty text gives one empty part. The result therefore has at least one element.
    std::vector<std::string> split (const std::string& text, char separator)
    {
        std::vector<std::string> parts;
        std::size_t at = 0;
        for (;;)
        {
            const auto next = text.find (separator, at);
            parts.push_back (text.substr (at, next == std::string::npos ? std::string::npos : next - at));
            if (next == std::string::npos)
                return parts;
            at = next + 1;
        }
    }

    /** "START-END" with START < END, both at or after zero. */
    bool parseRange (const std::string& text, double& start, double& end)
    {
        // The first dash separates the two numbers, so a negative start such as "-1-4" leaves an
        // empty left half and fails in parseDouble().
        const auto dash = text.find ('-');
        return dash != std::string::npos
            && parseDouble (text.substr (0, dash), start)
            && parseDouble (text.substr (dash + 1), end)
            && start >= 0.0 && end > start;
    }

    // The limits apply to each number alone: "7/8" and "4/3" pass, "0/4" and "4/65" do not.
    bool parseTimeSignature (const std::string& text, int& numerator, int& denominator)
    {
        const auto slash = text.find ('/');
        return slash != std::string::npos
            && parseInt (text.substr (0, slash), numerator)
            && parseInt (text.substr (slash + 1), denominator)
            && numerator >= 1 && numerator <= 64
            && denominator >= 1 && denominator <= 64;
    }

    /** One ACTION, the text after "T:". */
    bool parseAction (const std::string& text, Action& action)
    {
        using Kind = Action::Kind;
        // Without an equals sign `equals` is npos, and substr (0, npos) yields the whole text as
        // the word. With "rename=1=Lead" the word is "rename" and the argument "1=Lead".
        const auto equals = text.find ('=');
        const auto word = text.substr (0, equals);
        const auto argument = equals == std::string::npos ? std::string() : text.substr (equals + 1);
        // For actions that take no argument: the kind is set, but the action counts as read only
        // when there is no equals sign, so "play=1" is refused.
        const auto plain = [&] (Kind kind) { action.kind = kind; return equals == std::string::npos; };

        if (word == "play")
            return plain (Kind::Play);
        if (word == "stop")
            return plain (Kind::Stop);
        if (word == "noloop")
            return plain (Kind::NoLoop);
        if (word == "save")
            return plain (Kind::Save);
        if (word == "reset")
            return plain (Kind::Reset);

        // Unknown words end up as Play, which cannot succeed from here on: a real "play" has
        // already returned above, and the switch sends Play to the final false.
        action.kind = word == "relocate" ? Kind::Relocate
                    : word == "loop"     ? Kind::Loop
                    : word == "tempo"    ? Kind::Tempo
                    : word == "timesig"  ? Kind::TimeSig
                    : word == "record"   ? Kind::Record
                    : word == "rename"   ? Kind::Rename
                    : word == "remove"   ? Kind::Remove
                    : word == "offline"  ? Kind::Offline
                    : word == "prepare"  ? Kind::Prepare
                                         : Kind::Play;

        if (equals == std::string::npos)
            return false;

        // HostLoop::apply() rejects nothing, so a value out of range has to be turned away here.
        switch (action.kind)
        {
            case Kind::Relocate: return parseDouble (argument, action.value) && action.value >= 0.0;
            // The loop's start goes into `value` and its end into `end`, the two fields
            // HostLoop::apply() hands to setLoop().
            case Kind::Loop:     return parseRange (argument, action.value, action.end);
            case Kind::Tempo:    return parseDouble (argument, action.value) && action.value >= 1.0 && action.value <= 999.0;
            case Kind::TimeSig:  return parseTimeSignature (argument, action.numerator, action.denominator);
            case Kind::Offline:  return parseDouble (argument, action.value) && action.value > 0.0;
            case Kind::Prepare:  return parseDouble (argument, action.value) && action.value > 0.0;
            case Kind::Remove:   return parseInt (argument, action.track) && action.track >= 0;
            case Kind::Record:
                action.on = argument == "on";
                return argument == "on" || argument == "off";
            case Kind::Rename:
            {
                // Only the first equals sign after the track number separates, so a name may hold
                // more of them: "1=A=B" names track 1 "A=B". An empty name is accepted, a missing
                // second equals sign is not.
                const auto second = argument.find ('=');
                action.name = second == std::string::npos ? std::string() : argument.substr (second + 1);
                return second != std::string::npos
                    && parseInt (argument.substr (0, second), action.track) && action.track >= 0;
            }
            case Kind::Play:
            case Kind::Stop:
            case Kind::NoLoop:
            case Kind::Save:
            case Kind::Reset:
                break;
        }
        return false;
    }

    /** Checks what needs the whole command line: track indexes and the folders the script writes to. */
    bool checkScript (const Options& options, std::string& error)
    {
        for (const auto& action : options.script)
        {
            // Only these two kinds carry a track number. Negative ones were refused by
            // parseAction(), so the upper bound is left: with two tracks, "remove=2" fails here.
            const auto indexed = action.kind == Action::Kind::Rename || action.kind == Action::Kind::Remove;
            if (indexed && action.track >= static_cast<int> (options.tracks.size()))
            {
                error = "--script: no track " + std::to_string (action.track);
                return false;
            }
            if (action.kind == Action::Kind::Save && options.outDir.empty())
            {
                error = "--script: save needs --out";
                return false;
            }
        }
        return true;
    }
} // namespace

// An empty script is valid and gives no actions, while one unreadable item rejects the whole
// script and is quoted in `error`. The text is cut at each semicolon first, so a track name cannot
// contain one, and a trailing semicolon leaves an empty item that is refused.
std::optional<std::vector<Action>> parseScript (const std::string& text, std::string& error)
{
    std::vector<Action> actions;
    if (text.empty())
        return actions;

    for (const auto& item : split (text, ';'))
    {
        // Only the first colon counts, so "1.5:rename=0=A:B" gives the time 1.5 and keeps the
        // colon in the name.
        const auto colon = item.find (':');
        Action action;
        if (colon == std::string::npos || ! parseDouble (item.substr (0, colon), action.at) || action.at < 0.0
            || ! parseAction (item.substr (colon + 1), action))
        {
            error = "--script: cannot read \"" + item + "\"";
            return std::nullopt;
        }
        actions.push_back (action);
    }

    // HostLoop::play() walks the list once and needs times that do not fall. The sort is stable,
    // so actions at the same time keep the order they were written in:
    // "2:stop;0:play;2:relocate=0" becomes play, stop, relocate.
    std::stable_sort (actions.begin(), actions.end(), [] (const Action& a, const Action& b) { return a.at < b.at; });
    return actions;
}

// `error` must be empty on entry, since the check after the loop takes text in it as a failure.
std::optional<Options> parseOptions (const std::vector<std::string>& args, std::string& error)
{
    Options options;
    // Stands when --script is not given; an explicit empty script replaces it and leaves no
    // actions at all.
    std::string script = "0:play";
    // options.signal cannot tell whether --signal was used, as --input sets it too. With this flag
    // the clash is found after the loop, whichever of the two came first.
    bool signalGiven = false;

    // Looked for before the other flags are read, so a request for help succeeds even beside
    // unknown or incomplete ones.
    if (std::find (args.begin(), args.end(), "--help") != args.end() || std::find (args.begin(), args.end(), "-h") != args.end())
    {
        options.help = true;
        return options;
    }

    for (std::size_t i = 0; i < args.size(); ++i)
    {
        const auto& flag = args[i];
        // Takes the next argument and moves `i` onto it, so the loop does not read the value as a
        // flag. At the last argument it returns false and `i` stays.
        const auto value = [&] (std::string& out)
        {
            if (i + 1 >= args.size())
                return false;
            out = args[++i];
            return true;
        };
        std::string text;
        bool ok = true;

        // A flag that takes a value must be listed here as well as in the chain below; one missing
        // from this list is reported as unknown before its branch is reached.
        static const char* const withValue[] = { "--plugin", "--tracks", "--rate", "--block", "--channels", "--seconds", "--lead-in",
                                                 "--signal", "--input", "--script", "--state-in", "--out", "--png" };
        const auto known = std::find (std::begin (withValue), std::end (withValue), flag) != std::end (withValue);

        if (flag == "--random-blocks")
            options.randomBlocks = true;
        else if (! known)
        {
            error = "unknown option " + flag;
            return std::nullopt;
        }
        else if (! value (text))
            ok = false;
        else if (flag == "--plugin")
            options.pluginPath = text;
        else if (flag == "--tracks")
            options.tracks = split (text, ',');
        else if (flag == "--rate")
            ok = parseDouble (text, options.rate) && options.rate >= 8000.0 && options.rate <= 384000.0;
        else if (flag == "--block")
            ok = parseInt (text, options.block) && options.block >= 1 && options.block <= 65536;
        else if (flag == "--channels")
            ok = parseInt (text, options.channels) && (options.channels == 1 || options.channels == 2 || options.channels == 8);
        else if (flag == "--seconds")
            ok = parseDouble (text, options.seconds) && options.seconds >= 0.0;
        else if (flag == "--lead-in")
            ok = parseDouble (text, options.leadIn) && options.leadIn >= 0.0;
        else if (flag == "--signal")
        {
            signalGiven = true;
            // A word that is none of the three maps to Silence for the moment, but `ok` is then
            // false and the options are dropped.
            options.signal = text == "music" ? SignalKind::Music : text == "sine" ? SignalKind::Sine : SignalKind::Silence;
            ok = text == "music" || text == "sine" || text == "silence";
        }
        else if (flag == "--input")
        {
            options.signal = SignalKind::File;
            options.inputFile = text;
            ok = ! text.empty();
        }
        else if (flag == "--script")
            script = text;
        else if (flag == "--state-in")
            options.stateIn = text;
        else if (flag == "--out")
            options.outDir = text;
        else if (flag == "--png")
            options.pngDir = text;

        if (! ok)
        {
            error = flag == "--channels" ? "--channels must be 1, 2 or 8" : "bad or missing value for " + flag;
            return std::nullopt;
        }
    }

    if (options.pluginPath.empty())
        error = "--plugin is required";
    else if (signalGiven && ! options.inputFile.empty())
        error = "--signal and --input exclude each other";

    if (! error.empty())
        return std::nullopt;

    auto actions = parseScript (script, error);
    if (! actions)
        return std::nullopt;
    options.script = std::move (*actions);

    if (! checkScript (options, error))
        return std::nullopt;

    return options;
}

// The reverse of the word lookup in parseAction(): both must keep the same spelling for a word
// given here to be readable as an action again.
const char* actionWord (Action::Kind kind)
{
    using Kind = Action::Kind;
    // Without a default case a compiler can warn when a new kind is left out; the return after the
    // switch covers values outside the enumerators.
    switch (kind)
    {
        case Kind::Play:     return "play";
        case Kind::Stop:     return "stop";
        case Kind::Relocate: return "relocate";
        case Kind::Loop:     return "loop";
        case Kind::NoLoop:   return "noloop";
        case Kind::Tempo:    return "tempo";
        case Kind::TimeSig:  return "timesig";
        case Kind::Record:   return "record";
        case Kind::Rename:   return "rename";
        case Kind::Remove:   return "remove";
        case Kind::Offline:  return "offline";
        case Kind::Save:     return "save";
        case Kind::Reset:    return "reset";
        case Kind::Prepare:  return "prepare";
    }
    return "play";
}

// The adjacent literals join into one string of static lifetime, so the caller frees nothing.
// Limits and defaults are typed out by hand: "0:play" repeats the starting script in
// parseOptions(), and the channel counts repeat its check, so they have to change together.
const char* usage()
{
    return "usage: bridge-host --plugin PATH.vst3 [options]\n"
           "  --tracks NAME[,NAME...]   one instance per track (\"Track 1\")\n"
           "  --rate HZ                 sample rate (48000)\n"
           "  --block FRAMES            largest block, announced in prepareToPlay (512)\n"
           "  --random-blocks           blocks of a random size 1..block (seeded)\n"
           "  --channels 1|2|8          mono, stereo or 7.1 (2)\n"
           "  --seconds S               run time after the lead-in (10)\n"
           "  --lead-in S               stopped time before the script starts (1.0)\n"
           "  --signal music|sine|silence   generated input (music)\n"
           "  --input FILE.wav          a WAV file, looped, instead of --signal\n"
           "  --script \"T:ACTION;...\"   play | stop | relocate=S | loop=S-E | noloop | tempo=BPM\n"
           "                            | timesig=N/D | record=on|off | rename=I=NAME | remove=I\n"
           "                            | offline=S | save | reset | prepare=HZ   (\"0:play\")\n"
           "                            T is host time after the lead-in; an offline render\n"
           "                            of S seconds takes none of it\n"
           "  --state-in DIR            restore <DIR>/<i>.state before prepareToPlay\n"
           "  --out DIR                 <i>.sent.wav, <i>.timing.csv and <i>.ends.csv (when each\n"
           "                            block's processBlock began and returned), <i>.state,\n"
           "                            host.json, and script.json: the script as run, for\n"
           "                            bridge-e2e-report\n"
           "  --png DIR                 each editor as <DIR>/<i>.png at the end (needs X)\n"
           "  --help                    this text\n"
           "example:\n"
           "  bridge-host --plugin \"$PWD/build/plugin/SonderineBridge_artefacts/Release/VST3/Sonderine Bridge.vst3\" \\\n"
           "      --tracks Kick,Bass --seconds 5 --out /tmp/host --script \"0:play;2:stop;2.5:play\"\n";
}

} // namespace host
