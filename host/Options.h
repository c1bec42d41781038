#pragma once

#include <optional>
#include <string>
#include <vector>

namespace host
{

/** One step of the transport script, taken at a time after the lead-in. */
struct Action
{
    enum class Kind
    {
        Play,
        Stop,
        Relocate,  ///< `value`: the new position in seconds
        Loop,      ///< `value` to `end`, in seconds
        NoLoop,
        Tempo,     ///< `value`: beats per minute
        TimeSig,   ///< `numerator` / `denominator`
        Record,    ///< `on`
        Rename,    ///< track `track` gets `name`
        Remove,    ///< track `track` is destroyed
        Offline,   ///< `value` seconds rendered as fast as possible, taking no host time
        Save,      ///< every instance's state written out
        Reset,     ///< every instance's reset() called, as hosts do on a relocation
        Prepare,   ///< every instance prepared again at `value` Hz, the block unchanged
    };

    double at = 0.0; ///< seconds after the lead-in
    Kind kind = Kind::Play;
    double value = 0.0;
    double end = 0.0;
    int numerator = 4;
    int denominator = 4;
    bool on = false;
    int track = 0;
    std::string name;
};

enum class SignalKind
{
    Music,
    Sine,
    Silence,
    File,
};

struct Options
{
    bool help = false;             ///< --help: print the usage and do nothing else
    std::string pluginPath;
    std::vector<std::string> tracks { "Track 1" };
    double rate = 48000.0;
    int block = 512;               ///< the largest block ever passed, announced in prepareToPlay
    bool randomBlocks = false;
    int channels = 2;
    double seconds = 10.0;
    double leadIn = 1.0;
    SignalKind signal = SignalKind::Music;
    std::string inputFile;         ///< the WAV played when `signal` is File
    std::vector<Action> script;    ///< in time order; equal times keep their written order
    std::string stateIn;
    std::string outDir;
    std::string pngDir;
};

/** Parses "T:ACTION;T:ACTION;..." into actions in time order; on failure
    returns nothing and sets `error` to the offending item. Allocates. */
std::optional<std::vector<Action>> parseScript (const std::string& text, std::string& error);

/** Parses the command line (without the program name); on failure returns
    nothing and sets `error` naming the option at fault. With --help anywhere
    the rest is not read. Allocates. */
std::optional<Options> parseOptions (const std::vector<std::string>& args, std::string& error);

/** The word the script names an action's kind with ("relocate", "noloop"...). */
const char* actionWord (Action::Kind kind);

/** The usage text, with an example. */
const char* usage();

} // namespace host
