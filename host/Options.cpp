/*
 * Turns the command line into an Options value and the script text into a time-ordered list of
 * actions. Two tables drive the parsing: one pairs script words with a kind and an argument
 * reader, the other pairs flags with value readers. Values pass first through small strict
 * parsers, then range checks in the readers, and one refusal makes the entire parse return
 * nothing. Checks that depend on several options wait until the arguments have been walked, so the
 * order of flags doesn't matter to them. The words and flags appear again in actionWord() and
 * usage(), which have to be kept in step with the tables by hand.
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
    // Accepts text only when strtod consumes it to the last character, so "2.5" passes and "2.5s"
    // does not. `out` is written even when the result is false; callers must look at the result
    // first.
    bool parseDouble (const std::string& text, double& out)
    {
        char* end = nullptr;
        out = std::strtod (text.c_str(), &end);
        // The emptiness test is needed because strtod on "" stops where it began, which is also
        // the end of the text, and would pass as 0. isfinite turns away "inf", "nan" and numbers
        // too large for a double, so the range checks in the callers never compare against NaN.
        return ! text.empty() && end == text.c_str() + text.size() && std::isfinite (out);
    }

    bool parseInt (const std::string& text, int& out)
    {
        const auto* end = text.data() + text.size();
        const auto result = std::from_chars (text.data(), end, out);
        // from_chars takes no leading space or plus sign and reports a number too large for an int
        // as an error. Comparing the stop position with the end refuses trailing characters, as in
        // "12x".
        return ! text.empty() && result.ec == std::errc() && result.ptr == end;
    }

    // Keeps empty parts, so the result holds one more element than there are separators: "a,,b"
    // gives "a", "" and "b", and an empty text gives one empty string. A trailing ';' in a script
    // therefore yields an empty item, which parseScript() refuses.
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
        // The first dash splits the range: "2-4.5" becomes 2 and 4.5. A leading minus, as in
        // "-1-2", leaves an empty start, which parseDouble refuses.
        const auto dash = text.find ('-');
        return dash != std::string::npos
            && parseDouble (text.substr (0, dash), start)
            && parseDouble (text.substr (dash + 1), end)
            && start >= 0.0 && end > start;
    }

    // "7/8" gives 7 and 8. Both numbers only have to lie in 1..64; the denominator need not be a
    // power of two.
    bool parseTimeSignature (const std::string& text, int& numerator, int& denominator)
    {
        const auto slash = text.find ('/');
        return slash != std::string::npos
            && parseInt (text.substr (0, slash), numerator)
            && parseInt (text.substr (slash + 1), denominator)
            && numerator >= 1 && numerator <= 64
            && denominator >= 1 && denominator <= 64;
    }

    /** Reads an action's argument, the text after "WORD=", into `action`. */
    using ArgumentReader = bool (*) (const std::string& argument, Action& action);

    bool readRecord (const std::string& argument, Action& action)
    {
        // Anything but "on" stores false here; the return value is what tells "off" from a
        // misspelt word.
        action.on = argument == "on";
        return argument == "on" || argument == "off";
    }

    /** "I=NAME": track I gets NAME, which may be empty or hold '='. */
    bool readRename (const std::string& argument, Action& action)
    {
        // parseAction() has already cut at the first '=', so for "rename=0=A=B" the argument is
        // "0=A=B". Cutting at the next one gives track 0 and the name "A=B". The upper bound of
        // the track is left to checkScript(), since the track list may not be known yet.
        const auto second = argument.find ('=');
        action.name = second == std::string::npos ? std::string() : argument.substr (second + 1);
        return second != std::string::npos && parseInt (argument.substr (0, second), action.track) && action.track >= 0;
    }

    /** A word of the script, the kind it names and how its argument is read;
        an action without a reader takes no argument. */
    struct ActionWord
    {
        const char* word;
        Action::Kind kind;
        ArgumentReader read;
    };

    // The readers are captureless lambdas or plain functions, so they fit the function pointer
    // type. Each one checks its own range; a new kind needs an entry here, a case in actionWord()
    // and a mention in usage().
    const ActionWord actionWords[] = {
        { "play", Action::Kind::Play, nullptr },
        { "stop", Action::Kind::Stop, nullptr },
        { "noloop", Action::Kind::NoLoop, nullptr },
        { "save", Action::Kind::Save, nullptr },
        { "reset", Action::Kind::Reset, nullptr },
        { "relocate", Action::Kind::Relocate, [] (const std::string& a, Action& action) {
              return parseDouble (a, action.value) && action.value >= 0.0; } },
        { "loop", Action::Kind::Loop, [] (const std::string& a, Action& action) {
              return parseRange (a, action.value, action.end); } },
        { "tempo", Action::Kind::Tempo, [] (const std::string& a, Action& action) {
              return parseDouble (a, action.value) && action.value >= 1.0 && action.value <= 999.0; } },
        { "timesig", Action::Kind::TimeSig, [] (const std::string& a, Action& action) {
              return parseTimeSignature (a, action.numerator, action.denominator); } },
        { "record", Action::Kind::Record, readRecord },
        { "rename", Action::Kind::Rename, readRename },
        { "remove", Action::Kind::Remove, [] (const std::string& a, Action& action) {
              return parseInt (a, action.track) && action.track >= 0; } },
        { "offline", Action::Kind::Offline, [] (const std::string& a, Action& action) {
              return parseDouble (a, action.value) && action.value > 0.0; } },
        { "prepare", Action::Kind::Prepare, [] (const std::string& a, Action& action) {
              return parseDouble (a, action.value) && action.value > 0.0; } },
    };

    // The match is exact and case-sensitive. The pointer refers to the static table, so it stays
    // valid and is not owned by the caller.
    const ActionWord* findActionWord (const std::string& word)
    {
        for (const auto& entry : actionWords)
            if (word == entry.word)
                return &entry;
        return nullptr;
    }

    /** One ACTION, the text after "T:": WORD, or WORD=ARGUMENT for the
        words that take one. */
    bool parseAction (const std::string& text, Action& action)
    {
        const auto equals = text.find ('=');
        // Without an '=' the position is npos and substr returns the whole text, so "stop" is
        // looked up as it stands.
        const auto* entry = findActionWord (text.substr (0, equals));
        if (entry == nullptr)
            return false;

        action.kind = entry->kind;
        // An argument must be present exactly when the word has a reader: "stop=1" and a bare
        // "tempo" are both refused.
        if (entry->read == nullptr)
            return equals == std::string::npos;
        return equals != std::string::npos && entry->read (text.substr (equals + 1), action);
    }

    /** Checks what needs the whole command line: track indexes and the folders the script writes to. */
    bool checkScript (const Options& options, std::string& error)
    {
        for (const auto& action : options.script)
        {
            const auto indexed = action.kind == Action::Kind::Rename || action.kind == Action::Kind::Remove;
            // Valid indexes run from 0 to the number of tracks minus one, so with two tracks
            // "remove=2" is refused. Negative ones were already turned away by the readers. Only
            // the index is checked, not whether an earlier action removed that track.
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

    // Looks at each argument without regard to its role, so "-h" standing where an option's value
    // belongs also counts as a request for help.
    bool asksForHelp (const std::vector<std::string>& args)
    {
        return std::find (args.begin(), args.end(), "--help") != args.end() || std::find (args.begin(), args.end(), "-h") != args.end();
    }

    /** The options as read so far, with what is only checked or parsed once
        the whole command line is read. */
    struct CommandLine
    {
        Options options;
        // Held as text until the arguments are read, so a repeated --script replaces the earlier
        // one before anything is parsed. The initial value is the script that runs when the option
        // is absent.
        std::string script = "0:play";
        // Needed because Options::signal starts as Music, so its value alone can't show whether
        // --signal was given.
        bool signalGiven = false;
    };

    /** Reads an option's value into `line`; false when the value is refused. */
    using ValueReader = bool (*) (const std::string& text, CommandLine& line);

    bool readSignal (const std::string& text, CommandLine& line)
    {
        line.signalGiven = true;
        // An unknown word falls through to Silence, but the return below refuses it and the parse
        // fails, so that value is never used.
        line.options.signal = text == "music" ? SignalKind::Music : text == "sine" ? SignalKind::Sine : SignalKind::Silence;
        return text == "music" || text == "sine" || text == "silence";
    }

    bool readInput (const std::string& text, CommandLine& line)
    {
        line.options.signal = SignalKind::File;
        line.options.inputFile = text;
        // Refusing an empty path lets checkCombination() take a non-empty inputFile as proof that
        // --input was given.
        return ! text.empty();
    }

    /** An option that takes a value, and how the value is read. */
    struct ValueOption
    {
        const char* flag;
        ValueReader read;
    };

    // Readers write straight into the options, even when they then refuse the value. That does no
    // harm because parseOptions() discards the whole CommandLine on a refusal. When an option is
    // repeated, the last value stands.
    const ValueOption valueOptions[] = {
        { "--plugin", [] (const std::string& text, CommandLine& line) { line.options.pluginPath = text; return true; } },
        { "--tracks", [] (const std::string& text, CommandLine& line) { line.options.tracks = split (text, ','); return true; } },
        { "--rate", [] (const std::string& text, CommandLine& line) {
              auto& rate = line.options.rate;
              return parseDouble (text, rate) && rate >= 8000.0 && rate <= 384000.0; } },
        { "--block", [] (const std::string& text, CommandLine& line) {
              auto& block = line.options.block;
              return parseInt (text, block) && block >= 1 && block <= 65536; } },
        { "--channels", [] (const std::string& text, CommandLine& line) {
              auto& channels = line.options.channels;
              return parseInt (text, channels) && (channels == 1 || channels == 2 || channels == 8); } },
        { "--seconds", [] (const std::string& text, CommandLine& line) {
              return parseDouble (text, line.options.seconds) && line.options.seconds >= 0.0; } },
        { "--lead-in", [] (const std::string& text, CommandLine& line) {
              return parseDouble (text, line.options.leadIn) && line.options.leadIn >= 0.0; } },
        { "--signal", readSignal },
        { "--input", readInput },
        { "--script", [] (const std::string& text, CommandLine& line) { line.script = text; return true; } },
        { "--state-in", [] (const std::string& text, CommandLine& line) { line.options.stateIn = text; return true; } },
        { "--out", [] (const std::string& text, CommandLine& line) { line.options.outDir = text; return true; } },
        { "--png", [] (const std::string& text, CommandLine& line) { line.options.pngDir = text; return true; } },
    };

    const ValueOption* findValueOption (const std::string& flag)
    {
        for (const auto& option : valueOptions)
            if (flag == option.flag)
                return &option;
        return nullptr;
    }

    /** Reads the option at args[i] and, when it takes one, its value, moving
        `i` onto the value; false with `error` set when either is refused. */
    bool readOption (const std::vector<std::string>& args, std::size_t& i, CommandLine& line, std::string& error)
    {
        const auto& flag = args[i];
        if (flag == "--random-blocks")
        {
            line.options.randomBlocks = true;
            return true;
        }

        const auto* option = findValueOption (flag);
        if (option == nullptr)
        {
            error = "unknown option " + flag;
            return false;
        }
        // The bounds test must come first, as it guards the read of args[i + 1]. The increment
        // leaves `i` on the value, and the loop in parseOptions() then steps past it. The next
        // argument is taken as the value even if it looks like a flag: "--out --png" sets the
        // output folder to "--png".
        if (i + 1 < args.size() && option->read (args[++i], line))
            return true;

        // `flag` refers to the element itself, not to position `i`, so it still names the option
        // after `i` has moved.
        error = flag == "--channels" ? "--channels must be 1, 2 or 8" : "bad or missing value for " + flag;
        return false;
    }

    /** Checks what options say together; false with `error` set. */
    bool checkCombination (const CommandLine& line, std::string& error)
    {
        if (line.options.pluginPath.empty())
            error = "--plugin is required";
        else if (line.signalGiven && ! line.options.inputFile.empty())
            error = "--signal and --input exclude each other";
        // Success is read from `error` being empty, so the caller must pass it in empty: text left
        // from earlier would count as a failure here.
        return error.empty();
    }
} // namespace

std::optional<std::vector<Action>> parseScript (const std::string& text, std::string& error)
{
    std::vector<Action> actions;
    // An empty script is valid and means no actions at all, unlike an absent --script, which plays
    // from 0. Without this return, split() would hand back one empty item and the parse would
    // fail.
    if (text.empty())
        return actions;

    for (const auto& item : split (text, ';'))
    {
        // Only the first colon separates the time, so a name may contain others:
        // "1.5:rename=0=A:B" gives 1.5 and "rename=0=A:B". A ';' can't be part of a name, because
        // the items are split on it beforehand.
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

    // Only the times are compared, and the stable sort keeps ties as written:
    // "2:stop;1:play;2:save" becomes play, stop, save.
    std::stable_sort (actions.begin(), actions.end(), [] (const Action& a, const Action& b) { return a.at < b.at; });
    return actions;
}

std::optional<Options> parseOptions (const std::vector<std::string>& args, std::string& error)
{
    // Comes before any option is read, so help is given even when --plugin is missing or another
    // option is wrong. The other fields keep their defaults.
    if (asksForHelp (args))
    {
        Options options;
        options.help = true;
        return options;
    }

    CommandLine line;
    for (std::size_t i = 0; i < args.size(); ++i)
        if (! readOption (args, i, line, error))
            return std::nullopt;

    if (! checkCombination (line, error))
        return std::nullopt;

    // Parsed only now, when the last --script is known. The test below asks whether there is a
    // result, not whether it has elements, so an empty list goes through.
    auto actions = parseScript (line.script, error);
    if (! actions)
        return std::nullopt;
    line.options.script = std::move (*actions);

    // Must follow the move above, because it reads the actions from the options, together with the
    // final track list and output folder.
    if (! checkScript (line.options, error))
        return std::nullopt;

    return line.options;
}

// The reverse of the actionWords table: each kind maps to the word that parses to it. The strings
// are literals, so the pointer stays valid and must not be freed.
const char* actionWord (Action::Kind kind)
{
    using Kind = Action::Kind;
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
    // Reached only for a value outside the enumerators. With no default label in the switch,
    // compilers that warn about unhandled enumerators can point out a newly added kind.
    return "play";
}

// The values in parentheses repeat the defaults set in Options and CommandLine, such as 48000, 512
// and "0:play". They are plain text, so a changed default has to be changed here too.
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
