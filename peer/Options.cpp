#include "Options.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>

namespace peer
{

namespace
{
    bool parseDouble (const std::string& text, double& out)
    {
        char* end = nullptr;
        out = std::strtod (text.c_str(), &end);
        return ! text.empty() && end == text.c_str() + text.size();
    }

    bool parseOnOff (const std::string& text, bool& out)
    {
        if (text == "on" || text == "true")
            out = true;
        else if (text == "off" || text == "false")
            out = false;
        else
            return false;
        return true;
    }

    /** "T:audio=on,offline=off;T2:audio=off" */
    bool parseSchedule (const std::string& text, std::vector<ScheduledControl>& out)
    {
        std::size_t at = 0;
        while (at < text.size())
        {
            auto end = text.find (';', at);
            if (end == std::string::npos)
                end = text.size();
            const auto item = text.substr (at, end - at);
            at = end + 1;

            const auto colon = item.find (':');
            ScheduledControl control;
            if (colon == std::string::npos || ! parseDouble (item.substr (0, colon), control.afterSeconds))
                return false;

            std::size_t p = colon + 1;
            while (p < item.size())
            {
                auto comma = item.find (',', p);
                if (comma == std::string::npos)
                    comma = item.size();
                const auto setting = item.substr (p, comma - p);
                p = comma + 1;

                const auto equals = setting.find ('=');
                bool value = false;
                if (equals == std::string::npos || ! parseOnOff (setting.substr (equals + 1), value))
                    return false;
                const auto key = setting.substr (0, equals);
                if (key == "audio")
                    control.audio = value;
                else if (key == "offline")
                    control.offline = value;
                else
                    return false;
            }
            out.push_back (control);
        }
        return true;
    }

    bool parseVersions (const std::string& text, Options& options)
    {
        const auto colon = text.find (':');
        if (colon == std::string::npos)
            return false;
        int low = 0, high = 0;
        const auto a = std::from_chars (text.data(), text.data() + colon, low); // charconv: integer
        const auto b = std::from_chars (text.data() + colon + 1, text.data() + text.size(), high); // charconv: integer
        if (a.ec != std::errc() || b.ec != std::errc() || low < 1 || high < low || high > 65535)
            return false;
        options.lowestVersion = static_cast<std::uint16_t> (low);
        options.highestVersion = static_cast<std::uint16_t> (high);
        return true;
    }

    bool parseFault (const std::string& text, Fault& out)
    {
        static const std::pair<const char*, Fault> names[] = {
            { "late-challenge", Fault::LateChallenge },
            { "accept-wrong-proof", Fault::AcceptWrongProof },
            { "no-keepalive", Fault::NoKeepAlive },
            { "stop-reading", Fault::StopReading },
        };
        for (const auto& [name, fault] : names)
            if (text == name)
            {
                out = fault;
                return true;
            }
        return false;
    }

    bool readWelcome (const std::string& text, Options& options)
    {
        if (text == "accept")
            options.welcome = WelcomePolicy::Accept;
        else if (text == "assign-id")
            options.welcome = WelcomePolicy::AssignId;
        else if (text.rfind ("refuse:", 0) == 0)
        {
            options.welcome = WelcomePolicy::Refuse;
            options.refuseReason = text.substr (7);
        }
        else
            return false;
        return true;
    }

    bool readLimit (const std::string& text, Options& options)
    {
        const auto read = std::from_chars (text.data(), text.data() + text.size(), options.limit); // charconv: integer
        return read.ec == std::errc() && options.limit >= 0;
    }

    bool readOffline (const std::string& text, Options& options)
    {
        bool offline = false;
        const auto ok = parseOnOff (text, offline);
        options.offline = offline;
        return ok;
    }

    /** Reads an option's value into `options`; false when the value is refused. */
    using ValueReader = bool (*) (const std::string& text, Options& options);

    /** An option that takes a value, and how the value is read. */
    struct ValueOption
    {
        const char* flag;
        ValueReader read;
    };

    const ValueOption valueOptions[] = {
        { "--welcome", readWelcome },
        { "--limit", readLimit },
        { "--audio", [] (const std::string& text, Options& options) { return parseOnOff (text, options.audio); } },
        { "--offline", readOffline },
        { "--schedule", [] (const std::string& text, Options& options) { return parseSchedule (text, options.schedule); } },
        { "--duration", [] (const std::string& text, Options& options) {
              return parseDouble (text, options.durationSeconds) && options.durationSeconds >= 0.0; } },
        { "--out", [] (const std::string& text, Options& options) { options.outDir = text; return true; } },
        { "--discovery-dir", [] (const std::string& text, Options& options) { options.discoveryDir = text; return true; } },
        { "--versions", parseVersions },
        { "--app-version", [] (const std::string& text, Options& options) { options.appVersion = text; return true; } },
        { "--fault", [] (const std::string& text, Options& options) { return parseFault (text, options.fault); } },
    };

    const ValueOption* findValueOption (const std::string& flag)
    {
        for (const auto& option : valueOptions)
            if (flag == option.flag)
                return &option;
        return nullptr;
    }

    bool asksForHelp (const std::vector<std::string>& args)
    {
        return std::find (args.begin(), args.end(), "--help") != args.end() || std::find (args.begin(), args.end(), "-h") != args.end();
    }

    /** Reads the option at args[i] and, when it takes one, its value, moving
        `i` onto the value; false with `error` set when either is refused. */
    bool readOption (const std::vector<std::string>& args, std::size_t& i, Options& options, std::string& error)
    {
        const auto& flag = args[i];
        if (flag == "--quiet")
        {
            options.live = false;
            return true;
        }

        const auto* option = findValueOption (flag);
        if (option == nullptr)
            error = "unknown option " + flag;
        else if (i + 1 >= args.size())
            error = flag + " needs a value";
        else if (! option->read (args[++i], options))
            error = "bad value for " + flag + ": " + args[i];
        else
            return true;
        return false;
    }
} // namespace

const char* usage()
{
    return "usage: sonderine-peer [options]\n"
           "  --welcome accept|assign-id|refuse:REASON   how each Hello is answered (accept)\n"
           "  --limit N              serve at most N bridges at once; others get Bye \"limit\"\n"
           "  --audio on|off         the first Control's audio switch (on)\n"
           "  --offline on|off       the first Control also sets offline capture\n"
           "  --schedule 'T:audio=off;T2:audio=on,offline=on'   Controls T seconds after the Welcome\n"
           "  --duration SECONDS     stop after this long (default: until SIGINT/SIGTERM)\n"
           "  --out DIR              write <id>.wav, events.jsonl and summary.json there\n"
           "  --discovery-dir DIR    write bridge.json there instead of the platform's folder\n"
           "  --versions LOW:HIGH    protocol versions to offer (1:1)\n"
           "  --app-version TEXT     the version announced in the discovery file\n"
           "  --quiet                no live lines, only the summary\n"
           "  --fault late-challenge|accept-wrong-proof|no-keepalive|stop-reading\n"
           "                         misbehave on purpose (to see sonderine-conform catch it)\n"
           "  --help                 this text\n"
           "example:\n"
           "  sonderine-peer --out /tmp/peer --schedule '5:audio=off;7:audio=on'\n";
}

std::optional<Options> parseOptions (const std::vector<std::string>& args, std::string& error)
{
    Options options;
    if (asksForHelp (args))
    {
        options.help = true;
        return options;
    }

    for (std::size_t i = 0; i < args.size(); ++i)
        if (! readOption (args, i, options, error))
            return std::nullopt;
    return options;
}

} // namespace peer
